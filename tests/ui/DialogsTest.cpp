// SPDX-License-Identifier: MIT
// The dialog models: what each window shows in each language, what its buttons store in the
// caller's answer byte, the unattended form, and the latest-firmware prompt's sizing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "app/EditionRules.h"
#include "ui/Dialogs.h"

namespace zerdix::ui {
namespace {

using platform::ButtonAction;

// Owner caption handed to the notice dialogs. The Chinese cases expect it back as the window
// caption, while the English and Japanese cases expect a fixed title.
constexpr char kOwner[] = "ZX Firmware 1.05";

// One button of a dialog case. Its name is the key for both Button and Press, so a misspelt name
// checks a different control or none at all.
struct ButtonCase {
  const char* name;
  const char* caption;
  int answer;  // the answer byte after pressing it; -1: unchanged (no answer byte written)
};

// One expected window: the factory that builds it, its caption, its visible label lines in order
// and its button row. The title only labels failures through SCOPED_TRACE.
struct DialogCase {
  const char* title;
  int language;
  // A factory rather than a built dialog, so every test and every button press gets a fresh,
  // unpressed window from the same case.
  std::function<std::unique_ptr<DialogModel>()> make;
  const char* caption;
  std::vector<std::string> lines;  // visible labels, in order
  std::vector<ButtonCase> buttons;
};

// Builds a factory for a dialog that takes its language through SetLanguage. The language is not a
// constructor argument: Make<TUpdateCfm>(0, "1.02", "1.05") builds TUpdateCfm("1.02", "1.05") and
// then calls SetLanguage(0).
template <class Dialog, class... Args>
std::function<std::unique_ptr<DialogModel>()> Make(int language, Args... args) {
  // Captures the language and the arguments by value. The string-literal pointers in the table
  // therefore stay usable each time the factory runs.
  return [=] {
    auto dialog = std::make_unique<Dialog>(args...);
    // Checked per dialog type at compile time. A type without a matching SetLanguage is returned
    // exactly as constructed.
    if constexpr (requires { dialog->SetLanguage(language); }) dialog->SetLanguage(language);
    return dialog;
  };
}

// The latest-firmware prompt's properties of edition `code`, as the edition table gives them.
ShowMsgEdition Edition(int code) {
  // Goes through the application's own edition table, so these tests follow whatever properties
  // that table assigns to each code.
  return app::ShowMsgEditionOf(app::EditionRuleFor(code));
}

// TShowMsg gets its language together with the edition properties through SetMessage instead of
// SetLanguage, so it needs this factory rather than Make.
std::function<std::unique_ptr<DialogModel>()> ShowMsg(int language, int edition) {
  return [=] {
    auto dialog = std::make_unique<TShowMsg>();
    dialog->SetMessage(language, Edition(edition));
    return dialog;
  };
}

// Shared by three tests. An answer of -1 marks buttons that must leave the caller's byte
// untouched. The TInvalidUser English case uses code 3, which the texts map to English like any
// other unknown code.
std::vector<DialogCase> Cases() {
  return {
      {"TUpdateCfm en", 0, Make<TUpdateCfm>(0, "1.02", "1.05"), "Update Confirm ...",
       {"Do not open the drive while the update is running.\nClick the Update button to start the "
        "Update.",
        "FW Information", "Version", "Current", "1.02", "-->", "After Updating", "1.05"},
       {{"cmdOK", "Update", 1}, {"cmdCancel", "Cancel", 0}}},
      {"TUpdateCfm zh", 1, Make<TUpdateCfm>(1, "1.02", "1.05"), "更新確認 ...",
       {"按下更新按鈕之後，所選光碟機的托盤會退出，接著程式會更新韌體。", "韌體資訊", "版本", "目前",
        "1.02", "-->", "更新後", "1.05"},
       {{"cmdOK", "更新", 1}, {"cmdCancel", "取消", 0}}},
      {"TUpdateCfm ja", 2, Make<TUpdateCfm>(2, "1.02", "1.05"), "ファームウェアの確認",
       {"ファームウェアのアップデートを行います。\n[アップデート]ボタンをクリックすると、対象ドライブ"
        "が排出され、アップデートが始まります。",
        "ファームウェアの確認", "Version", "現在", "1.02", "-->", "アップデート", "1.05"},
       {{"cmdOK", "アップデート", 1}, {"cmdCancel", "キャンセル", 0}}},

      {"TShowMsg en", 0, ShowMsg(0, 0), "Warning",
       {"Your drive's Firmware is already the most updated !\nDo you wish to continue ?"},
       {{"cmdYes", "&Yes", 1}, {"cmdNo", "&No", 0}}},
      {"TShowMsg zh", 1, ShowMsg(1, 9), "Warning",
       {"您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?"},
       {{"cmdYes", "確定", 1}, {"cmdNo", "取消", 0}}},
      {"TShowMsg ja", 2, ShowMsg(2, 11), "Warning",
       {"ドライブのファームウェアは既に最新バージョンです。 \n継続しますか？"},
       {{"cmdYes", "はい", 1}, {"cmdNo", "いいえ", 0}}},
      // An edition outside the list keeps the designed texts whatever the language.
      {"TShowMsg ja, edition 3", 2, ShowMsg(2, 3), "ShowMsg",
       {"Your drive's Firmware is already the most updated ! "},
       {{"cmdYes", "&Yes", 1}, {"cmdNo", "&No", 0}}},

      {"TNoProperDrive en", 0, Make<TNoProperDrive>(0, kOwner), "Firmware Updater",
       {"No supported drive detected."}, {{"cmdOK", "OK", -1}}},
      {"TNoProperDrive zh", 1, Make<TNoProperDrive>(1, kOwner), kOwner,
       {"您所使用的光碟機並不適用於這個韌體更新程式 !"}, {{"cmdOK", "確定", -1}}},
      {"TNoProperDrive ja", 2, Make<TNoProperDrive>(2, kOwner), "ファームウェア　アップデータ",
       {"本プログラムが対応しているDVDドライブが見つかりません。"}, {{"cmdOK", "OK", -1}}},

      {"TInvalidUser en", 3, Make<TInvalidUser>(3, kOwner), "Firmware Updater",
       {"Logined by non-permission user .", "Please login again by administrator user."},
       {{"cmdOK", "OK", -1}}},
      // Traditional Chinese shows one line: the second label is hidden.
      {"TInvalidUser zh", 1, Make<TInvalidUser>(1, kOwner), kOwner,
       {"存取遭拒 ! 必須具有系統管理員權限才能更新光碟機韌體 !"}, {{"cmdOK", "確定", -1}}},
      {"TInvalidUser ja", 2, Make<TInvalidUser>(2, kOwner), "ファームウェア　アップデータ",
       {"制限ユーザーでログオンしています。", "管理者ユーザーでログオンして\nこのプログラムを実行してください。"},
       {{"cmdOK", "OK", -1}}},

      {"TMostUpdate en", 0, Make<TMostUpdate>(0, kOwner), "Firmware Updater",
       {"This DVD drive does not need update."}, {{"cmdOK", "OK", -1}}},
      {"TMostUpdate zh", 1, Make<TMostUpdate>(1, kOwner), kOwner, {"您的光碟機韌體已經是最新版本 !"},
       {{"cmdOK", "確定", -1}}},
      {"TMostUpdate ja", 2, Make<TMostUpdate>(2, kOwner), "ファームウェア　アップデータ",
       {"DVDドライブのファームウェアは書き換えの必要がありません。"}, {{"cmdOK", "OK", -1}}},

      {"TEjectDisc en", 0, Make<TEjectDisc>(0, kOwner), "Firmware Updater",
       {"Under insert disk", "Please click \"OK\" button and eject the disk."},
       {{"cmdOK", "OK", 1}, {"cmdCancel", "Cancel", 0}}},
      {"TEjectDisc zh", 1, Make<TEjectDisc>(1, kOwner), kOwner,
       {"光碟機中有光碟片 !", "請按 OK 按鈕退出光碟片。"}, {{"cmdOK", "確定", 1}, {"cmdCancel", "取消", 0}}},
      {"TEjectDisc ja", 2, Make<TEjectDisc>(2, kOwner), "ファームウェア　アップデータ",
       {"ディスクが挿入されています。", "OKをクリックして、ディスクを取り出してください。"},
       {{"cmdOK", "OK", 1}, {"cmdCancel", "キャンセル", 0}}},

      {"TReboot en", 0, Make<TReboot>(0), "Reboot Warning",
       {"Your computer needs to be rebooted.",
        "A reboot is necessary, and that all data should be saved."},
       {{"cmdRebootLater", "Later", -1}, {"cmdRebootNow", "Now", -1}}},
      {"TReboot zh", 1, Make<TReboot>(1), "重新開機警告",
       {"您的電腦必須重新開機 !", "    電腦必須重新開機，請先儲存目前所有的資料 !"},
       {{"cmdRebootLater", "稍後", -1}, {"cmdRebootNow", "立即", -1}}},
      // Japanese leaves the second label as designed.
      {"TReboot ja", 2, Make<TReboot>(2), "再起動の警告",
       {"システムを再起動する必要があります !",
        "A reboot is necesarry, and that all data should be saved. "},
       {{"cmdRebootLater", "後で", -1}, {"cmdRebootNow", "今すぐ", -1}}},

      {"TRebootZEPH en", 0, Make<TRebootZEPH>(0), "Reboot Warning",
       {"The firmware has been successfully updated.",
        "Please restart your computer to complete the installation."},
       {{"cmdRebootZEPHNow", "Reboot", -1}}},
      {"TRebootZEPH zh", 1, Make<TRebootZEPH>(1), "重新開機警告",
       {"韌體更新已經成功完成 !", "新的韌體必須在重新開機之後才能正常運作。\n請關閉 Windows 並重新開機。"},
       {{"cmdRebootZEPHNow", "重新開機", -1}}},
      {"TRebootZEPH ja", 2, Make<TRebootZEPH>(2), "再起動の警告",
       {"ファームウェアのアップデートが正常に終了しました。",
        "アップデートした内容はコンピュータの再起動後に有効になります。\nWindowsを終了して、コンピュー"
        "タを再起動してください。"},
       {{"cmdRebootZEPHNow", "再起動", -1}}},

      // English only, whatever the language.
      {"TfrmWarning", 2, Make<TfrmWarning>(2), "Warning Information",
       {"1. Please remove any media from drive.", "2. Close other open programs.",
        "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !"},
       {{"cmdOK", "Update", 1}, {"cmdCancel", "Cancel", 0}}},
      {"TfrmRestart", 1, Make<TfrmRestart>(1), "Restart Warning",
       {"Your computer needs to restart for\rchanges to take effect.  Restart now?"},
       {{"cmdRebootLater", "&Later", -1}, {"cmdRebootNow", "&Restart", -1}}},
      {"TfrmKvWebSilent", 2, Make<TfrmKvWebSilent>(2, "Update success, please reboot"), "",
       {"Message", "Update success, please reboot"}, {{"btnDone", "OK", -1}}},
  };
}

// For every case: caption, label lines, the topmost flag, the button count, and each listed
// button's caption and visibility.
TEST(Dialogs, CaptionTextsAndButtonsPerLanguage) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    auto dialog = c.make();
    const platform::DialogRequest& request = dialog->Request();
    EXPECT_EQ(request.caption, c.caption);
    EXPECT_EQ(request.lines, c.lines);
    // Every window in the table is expected to stay on top.
    EXPECT_TRUE(request.topmost);
    std::vector<std::string> names;
    for (const auto& button : request.buttonRow) names.push_back(button.name);
    // ASSERT_EQ returns from the whole test, so a count mismatch in one case leaves the later
    // cases unchecked.
    ASSERT_EQ(names.size(), c.buttons.size());
    for (const ButtonCase& b : c.buttons) {
      SCOPED_TRACE(b.name);
      // The row's names are only counted; each caption is fetched by name, so a button with a
      // listed name but the wrong position still passes.
      EXPECT_EQ(dialog->Button(b.name).caption, b.caption);
      EXPECT_TRUE(dialog->Button(b.name).visible);
    }
  }
}

// Each button on a fresh dialog: the answer byte it leaves and whether the window closes. A
// restart button leaves the window open (the restart ends the session, or it failed).
TEST(Dialogs, EachButtonStoresItsAnswerAndClosesAsDesigned) {
  // Pairs every case with every one of its buttons. Each pair gets its own fresh dialog, so one
  // press cannot close the window for the next.
  for (const DialogCase& c : Cases()) {
    for (const ButtonCase& b : c.buttons) {
      SCOPED_TRACE(std::string(c.title) + " " + b.name);
      auto dialog = c.make();
      // 7 is a value no button stores. For example, TEjectDisc cmdCancel must turn it into 0,
      // while TReboot cmdRebootLater must leave it at 7.
      std::uint8_t answer = 7;
      dialog->SetAnswer(&answer);
      // The returned action drives the closing check: kRestart must leave the window open, and
      // every other action must close it.
      const ButtonAction action = dialog->Press(b.name);
      EXPECT_EQ(answer, b.answer < 0 ? 7 : b.answer);
      // Example: TReboot cmdRebootNow returns kRestart, so Closed must be false; cmdRebootLater
      // returns kClose, so Closed must be true.
      EXPECT_EQ(dialog->Closed(), action != ButtonAction::kRestart);
    }
  }
  // Without an answer byte only the closing happens.
  TEjectDisc eject(kOwner);
  // Built directly with no SetLanguage and no answer byte. The press must still report
  // kAffirmative and close, without writing through a missing pointer.
  EXPECT_EQ(eject.Press("cmdOK"), ButtonAction::kAffirmative);
  EXPECT_TRUE(eject.Closed());
}

// The OEM reboot window, and the ordinary reboot window before any language is applied.
TEST(Dialogs, RestartButtonsRestartAndTheOemRebootHasNoOtherWayOut) {
  TRebootZEPH oem;
  // Without title-bar buttons, the single Reboot button is the only control left on this window.
  EXPECT_FALSE(oem.Request().titleBarButtons);
  ASSERT_EQ(oem.Request().buttonRow.size(), 1u);
  EXPECT_EQ(oem.Press("cmdRebootZEPHNow"), ButtonAction::kRestart);
  // A restart press keeps the window, so a failed restart leaves the user with the same button.
  EXPECT_FALSE(oem.Closed());
  EXPECT_EQ(oem.Button("cmdRebootZEPHNow").hint, "RebootZEPH Now");

  TReboot reboot;
  // After SetLanguage(0), the table expects "Later". The designed "&Later" therefore appears only
  // until a language is set, even for English.
  EXPECT_EQ(reboot.Button("cmdRebootLater").caption, "&Later");  // as designed, before the language
  EXPECT_EQ(reboot.Button("cmdRebootNow").hint, "Reboot Now");
  // Both presses go to one dialog. The restart leaves it open, which is what lets the later Later
  // press close it.
  EXPECT_EQ(reboot.Press("cmdRebootNow"), ButtonAction::kRestart);
  EXPECT_EQ(reboot.Press("cmdRebootLater"), ButtonAction::kClose);
  EXPECT_TRUE(reboot.Closed());
}

// Unattended: both buttons hidden, nothing can be pressed, and the close timer's closing keeps the
// answer the caller preset.
TEST(Dialogs, UnattendedDialogsHideTheirButtonsAndKeepThePresetAnswer) {
  // Runs over the whole table: hiding must work on every window kind, including single-button
  // notices.
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    auto dialog = c.make();
    // A preset answer that the hidden buttons must not overwrite.
    std::uint8_t answer = 1;
    dialog->SetAnswer(&answer);
    // Hidden before any press, as in an unattended run.
    dialog->HideButtons();
    EXPECT_TRUE(dialog->Request().buttonsHidden);
    for (const ButtonCase& b : c.buttons) {
      EXPECT_FALSE(dialog->Button(b.name).visible);
      // These presses must be ignored completely: no answer byte written and no closing, which the
      // next check confirms.
      dialog->Press(b.name);
    }
    EXPECT_FALSE(dialog->Closed());
    // Stands in for the close timer. It closes the window but writes nothing, so the preset 1
    // survives.
    dialog->Close();
    EXPECT_TRUE(dialog->Closed());
    EXPECT_EQ(answer, 1);
  }
}

// Japanese switches fonts per control, with per-dialog exceptions, and only for the controls it
// sets.
TEST(Dialogs, JapaneseFontsAndTheirExceptions) {
  TEjectDisc eject(kOwner);
  eject.SetLanguage(2);
  EXPECT_EQ(eject.Label("Label1").font.name, "MS Gothic");
  // 128 is the GDI value for the Shift-JIS character set.
  EXPECT_EQ(eject.Label("Label1").font.charset, 128);
  EXPECT_EQ(eject.Label("Label1").font.size, 9);
  // The two buttons of one dialog get different sizes, 10 and 9.
  EXPECT_EQ(eject.Button("cmdOK").font.size, 10);
  EXPECT_EQ(eject.Button("cmdCancel").font.size, 9);

  TUpdateCfm confirm("1.02", "1.05");
  confirm.SetLanguage(2);
  EXPECT_EQ(confirm.Label("Label1").font.name, "MS Gothic");
  // Switching the face also clears the bold style on this label.
  EXPECT_FALSE(confirm.Label("Label1").font.bold);  // designed bold, dropped
  EXPECT_EQ(confirm.Label("Label5").font.name, "MS Gothic");
  // The same button name is 8 points here but 10 on the eject dialog, so sizes are chosen per
  // dialog.
  EXPECT_EQ(confirm.Button("cmdOK").font.size, 8);
  // Controls the routine does not set keep their designed font.
  EXPECT_EQ(confirm.Label("lblNewFW").font.name, "Tahoma");
  EXPECT_TRUE(confirm.Label("lblNewFW").font.bold);

  TReboot reboot;
  reboot.SetLanguage(2);
  EXPECT_EQ(reboot.Label("Label1").font.name, "MS Gothic");
  // Matches the TReboot Japanese case, whose second label stays in English.
  EXPECT_EQ(reboot.Label("Label2").font.name, "Tahoma");  // the label left as designed
  EXPECT_EQ(reboot.Button("cmdRebootNow").font.size, 8);

  // The latest-firmware prompt changes only name and character set.
  TShowMsg prompt;
  // Edition 0 is one of the editions that set the prompt's texts. Japanese therefore reaches the
  // font change.
  prompt.SetMessage(2, Edition(0));
  EXPECT_EQ(prompt.Label("lblShowMsg").font.name, "MS Gothic");
  EXPECT_EQ(prompt.Label("lblShowMsg").font.charset, 128);
  // The height of 11 is left alone; only the face and the character set differ from the design.
  EXPECT_EQ(prompt.Label("lblShowMsg").font.height, 11);
  EXPECT_EQ(prompt.Button("cmdYes").font.name, "MS Gothic");
  EXPECT_EQ(prompt.Button("cmdYes").font.height, 11);

  // Traditional Chinese keeps the designed fonts.
  TNoProperDrive notice(kOwner);
  // Traditional Chinese changes texts but not fonts: the designed Tahoma with character set 1
  // remains.
  notice.SetLanguage(1);
  EXPECT_EQ(notice.Label("Label1").font.name, "Tahoma");
  EXPECT_EQ(notice.Label("Label1").font.charset, 1);
}

// Only edition 2 applies the Big5 character set (136) and size 9 to the English message. Edition 0
// keeps character set 1 and size 0.
TEST(Dialogs, EnglishPromptOfEditionTwoUsesTheBig5CharacterSet) {
  for (const int edition : {0, 2}) {
    SCOPED_TRACE(edition);
    TShowMsg prompt;
    prompt.SetMessage(0, Edition(edition));
    EXPECT_EQ(prompt.Label("lblShowMsg").font.charset, edition == 2 ? 136 : 1);
    EXPECT_EQ(prompt.Label("lblShowMsg").font.size, edition == 2 ? 9 : 0);
  }
}

// Which editions put the prompt into the run's language, and which draw its English message in
// Big5, over every edition code and one past the last.
TEST(Dialogs, LatestFirmwarePromptTextsFollowTheEdition) {
  // Editions whose prompt takes the run's language texts. Each of the others keeps the designed
  // caption "ShowMsg".
  const std::set<int> setsTexts = {0, 1, 2, 5, 8, 9, 10, 11};
  for (int edition = 0; edition <= 17; ++edition) {
    SCOPED_TRACE(edition);
    TShowMsg chinese;
    chinese.SetMessage(1, Edition(edition));
    // Example: edition 9 gives "Warning", and edition 3 gives "ShowMsg".
    EXPECT_EQ(chinese.Request().caption, setsTexts.contains(edition) ? "Warning" : "ShowMsg");
    TShowMsg english;
    english.SetMessage(0, Edition(edition));
    // Across all eighteen codes, only edition 2 changes the English character set.
    EXPECT_EQ(english.Label("lblShowMsg").font.charset, edition == 2 ? 136 : 1);
  }
}

// Width = picture + message label + 34; the buttons 5 pixels either side of the centre.
TEST(Dialogs, LatestFirmwarePromptFitsItsMessageWithSymmetricButtons) {
  struct Case {
    int language;
    int edition;
  };
  std::set<int> widths;
  // Four different messages: the designed English line, translated English, Japanese and Chinese.
  for (const Case c : {Case{0, 3}, Case{0, 0}, Case{2, 0}, Case{1, 1}}) {
    // Encodes each case as one number, for example 200 for Japanese with edition 0.
    SCOPED_TRACE(c.language * 100 + c.edition);
    TShowMsg prompt;
    prompt.SetMessage(c.language, Edition(c.edition));
    const auto& message = prompt.Label("lblShowMsg");
    const auto& request = prompt.Request();
    // The label is sized to its own text with its own font, not left at the designed width.
    EXPECT_EQ(message.width, TextWidth(message.text, message.font));
    // Example: with a 100-pixel message, the window is kPictureWidth + 134.
    EXPECT_EQ(request.width, TShowMsg::kPictureWidth + message.width + 34);
    // Integer division, so an odd width puts the centre half a pixel to the left.
    const int centre = request.width / 2;
    const auto& yes = prompt.Button("cmdYes");
    const auto& no = prompt.Button("cmdNo");
    // Yes ends 5 pixels left of the centre and No starts 5 pixels right of it, leaving a 10-pixel
    // gap between them.
    EXPECT_EQ(yes.left + yes.width, centre - 5);
    EXPECT_EQ(no.left, centre + 5);
    widths.insert(request.width);
  }
  // Four cases must give at least three distinct widths, which allows for one coincidence.
  EXPECT_GE(widths.size(), 3u) << "the window follows its message";

  // A longer message widens the window.
  TShowMsg longer;
  longer.SetMessage(2, Edition(3));  // the designed line: 52 half-width characters
  TShowMsg shorter;
  shorter.SetMessage(1, Edition(0));  // 15 full-width characters and a few half-width ones
  // A margin of 50 pixels keeps the check clear of small font differences.
  EXPECT_GT(longer.Request().width, shorter.Request().width + 50);
  // The wider window also moves No to the right, because the buttons follow the centre.
  EXPECT_GT(longer.Button("cmdNo").left, shorter.Button("cmdNo").left);
}

TEST(Dialogs, TextWidthCountsFullWidthCharactersTwiceAndTakesTheWidestLine) {
  const platform::DialogFont font = Tahoma();  // 11 pixels
  EXPECT_EQ(TextWidth("", font), 0);
  // Width is character units times pixel height over two: a half-width character is one unit, a
  // full-width one two. "ab" gives 2 × 11 / 2 = 11.
  EXPECT_EQ(TextWidth("ab", font), 11);
  // Two full-width characters are 4 units, so 4 × 11 / 2 = 22.
  EXPECT_EQ(TextWidth("確定", font), 22);
  EXPECT_EQ(TextWidth("ｱｲ", font), 11);  // half-width katakana
  // Only the widest line counts: "abcd" is 4 units, giving 22, and "ab" is ignored.
  EXPECT_EQ(TextWidth("abcd\nab", font), 22);
  // Two units at 12 pixels gives 2 × 12 / 2 = 12.
  EXPECT_EQ(TextWidth("ab", Gothic(9)), 12);  // 9 points are 12 pixels
}

TEST(Dialogs, WindowKinds) {
  TShortMsg wait;
  // The wait window is modeless and has no buttons at all, so the program must close it itself.
  EXPECT_FALSE(wait.Request().modal);
  EXPECT_FALSE(wait.Request().titleBarButtons);
  EXPECT_TRUE(wait.Request().buttonRow.empty());
  EXPECT_EQ(wait.Request().caption, "Please wait...");
  EXPECT_TRUE(wait.Label("Label1").centred);

  TUpdateCfm confirm("1.02", "1.05");
  // With the title-bar buttons gone, the window cannot be closed without choosing Update or
  // Cancel.
  EXPECT_FALSE(confirm.Request().titleBarButtons);  // it closes only through its buttons
  EXPECT_TRUE(confirm.Request().modal);

  TfrmKvWebSilent notice("text");
  // The silent notice is borderless and shows an empty caption, as its table entry expects.
  EXPECT_EQ(notice.Request().border, platform::DialogBorder::kNone);
  EXPECT_EQ(notice.Label("Label2").font.name, "Arial");
  EXPECT_EQ(notice.Label("Label2").font.height, 19);
  EXPECT_EQ(notice.Label("Label2").colour, platform::TextColour::kNavy);
  EXPECT_TRUE(notice.Button("btnDone").bitmap);
}

// The table: one row per id in id order, each with all three languages, and the texts the
// package's language must change do change (the few that stay English by design are not listed).
TEST(Texts, EveryTextIdHasAllThreeLanguages) {
  // The text table must cover every TextId, with no language left blank.
  const auto rows = TextRows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(TextId::kCount));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Row i must carry id i, so that looking up a text by its id lands on the right row.
    EXPECT_EQ(static_cast<std::size_t>(rows[i].id), i);
    EXPECT_FALSE(rows[i].english.empty());
    EXPECT_FALSE(rows[i].chinese.empty());
    EXPECT_FALSE(rows[i].japanese.empty());
  }
  using T = TextId;
  // Ids whose Chinese and Japanese texts must both differ from the English text.
  for (const TextId id :
       {T::kCheckDiscAndTray, T::kTrayOut, T::kTrayIn, T::kWaitingReady, T::kInquiry,
        T::kProgramming, T::kDone, T::kRemoveDisc, T::kCannotEject, T::kPushTrayIn,
        T::kUnableToFlash, T::kUpdatedSuccessfully, T::kFirmwareUpdaterCaption,
        T::kUpdateConfirmCaption, T::kUpdateConfirmLine, T::kFirmwareInformation,
        T::kCurrentRevision, T::kAfterUpdating, T::kAlreadyLatest, T::kNoUpdateNeeded,
        T::kUnderInsertDisk, T::kClickOkToEject, T::kRebootCaption, T::kRebootLine1,
        T::kRebootOemLine1, T::kRebootOemLine2, T::kInvalidUserLine1, T::kInvalidUserLine2,
        T::kNoProperDrive, T::kUpdateButton, T::kCancelButton, T::kYesButton, T::kNoButton,
        T::kRebootLater, T::kRebootNow, T::kRebootOemButton}) {
    SCOPED_TRACE(static_cast<int>(id));
    EXPECT_NE(Text(id, Language::kTraditionalChinese), Text(id, Language::kEnglish));
    EXPECT_NE(Text(id, Language::kJapanese), Text(id, Language::kEnglish));
  }
}

}  // namespace
}  // namespace zerdix::ui
