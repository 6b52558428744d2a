// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/EditionRules.h"
#include "ui/Texts.h"

namespace zerdix::ui {
namespace {

// Only codes 1 and 2 select a language. Every other code, including 3, 9 and -1, gives English.
TEST(Texts, LanguageComesFromTheCodeOnly) {
  const std::pair<int, Language> cases[] = {
      {0, Language::kEnglish},  {1, Language::kTraditionalChinese},
      {2, Language::kJapanese}, {3, Language::kEnglish},
      {9, Language::kEnglish},  {-1, Language::kEnglish}};
  for (const auto& [code, language] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(LanguageFromCode(code), language);
  }
}

TEST(Texts, MainWindowCaptionsByLanguageAndEdition) {
  struct Case {
    Language language;
    int edition;
    const char* update;
    const char* to;
    bool japaneseFont;
  };
  const Case cases[] = {
      {Language::kEnglish, 0, "Update", "To", false},
      {Language::kEnglish, 3, "Start", "To", false},
      {Language::kEnglish, 5, "Start", "To", false},
      {Language::kTraditionalChinese, 3, "更新", "到", false},
      {Language::kJapanese, 5, "アップデート", "->", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition);
    // The edition's startButton flag chooses the English "Start" over "Update": edition 0 gives
    // "Update", and editions 3 and 5 give "Start".
    const MainWindowTexts texts =
        MainWindowCaptions(c.language, app::EditionRuleFor(c.edition).startButton);
    EXPECT_EQ(texts.cmdUpdate, c.update);
    EXPECT_EQ(texts.lblTo, c.to);
    // Only the Japanese case asks for the Japanese font.
    EXPECT_EQ(texts.japaneseFont, c.japaneseFont);
  }
  EXPECT_EQ(MainWindowCaptions(Language::kEnglish, false).label1, "Please select target drive");
  EXPECT_EQ(MainWindowCaptions(Language::kJapanese, false).cmdClose, "クローズ");
}

TEST(Texts, MissingTranslationsFallBackToEnglish) {
  // Japanese has no text for this id, so it returns the English one, while Chinese has its own.
  EXPECT_EQ(Text(TextId::kLowBattery, Language::kJapanese),
            Text(TextId::kLowBattery, Language::kEnglish));
  EXPECT_EQ(Text(TextId::kLowBattery, Language::kTraditionalChinese),
            "電池電量不足，請使用 AC 電源 !");
  EXPECT_EQ(Text(TextId::kNoImage, Language::kEnglish), "No F/W in executable !");
  // This caption stays English in Japanese, while the auto-close title next to it is translated.
  EXPECT_EQ(Text(TextId::kAccessDeniedCaption, Language::kJapanese), "Error ...");
  EXPECT_EQ(Text(TextId::kAccessDeniedAutoCloseTitle, Language::kJapanese),
            "ファームウェア　アップデータ");
}

TEST(Texts, SupportedDriveNoticeHasTheThirdPointAtLevelTwoOnly) {
  // Level 1 lists two points and then the question.
  const std::string level1 = SupportedDriveNotice(Language::kEnglish, "XD-100", 1);
  EXPECT_EQ(level1,
            "This flash utility only supports XD-100 drive.\n\nNOTICE : \n\n"
            "1> Please REMOVE disc and close all applications before running this utility !\n"
            "2> Don't turn off the system while flash is in progress. \n"
            "\nDo you wish to continue ?");
  const std::string level2 = SupportedDriveNotice(Language::kEnglish, "XD-100", 2);
  // Level 2 inserts a third point just before the question.
  EXPECT_NE(level2.find("3> Don't remove the adapter and battery during F/W reflash processing. \n"
                        "\nDo you wish"),
            std::string::npos);
  // The translated notices also carry the third point only at level 2, and they keep the drive
  // model name.
  for (Language language : {Language::kTraditionalChinese, Language::kJapanese}) {
    EXPECT_EQ(SupportedDriveNotice(language, "XD-100", 1).find("3> "), std::string::npos);
    EXPECT_NE(SupportedDriveNotice(language, "XD-100", 2).find("3> "), std::string::npos);
    EXPECT_NE(SupportedDriveNotice(language, "XD-100", 2).find("XD-100"), std::string::npos);
  }
}

TEST(Texts, NoMatchTextListsDetectedDrivesUnlessBlank) {
  // A list of only blanks and newlines counts as empty: the heading and the list are left out.
  EXPECT_EQ(NoMatchText(Language::kEnglish, "XD-100", " \n"),
            "No matched drive detected !\nThis utility is only for XD-100 drive.\n\n");
  EXPECT_EQ(NoMatchText(Language::kEnglish, "XD-100", "line 1\n"),
            "No matched drive detected !\nThis utility is only for XD-100 drive.\n\n"
            "Detected drives :\nline 1\n");
  // The Japanese text joins its two sentences without a line break before the drive list.
  EXPECT_EQ(NoMatchText(Language::kJapanese, "XD-100", "line 1\n"),
            "正しいドライブが見つかりません。このアップデートプログラムは XD-100 "
            "ドライブにしか使用できません。\n\n下記のドライブが見付かりました。\nline 1\n");
}

TEST(Texts, PreparationNoticeEndsWithTheAccountAdvice) {
  const std::string english = PreparationNotice(Language::kEnglish);
  // rfind with position 0 tests the start of the string only.
  EXPECT_EQ(english.rfind("Before updating the firmware, please make sure to:\n\n", 0), 0u);
  EXPECT_TRUE(english.ends_with("new account with half size and alphanumeric characters."));
  EXPECT_TRUE(PreparationNotice(Language::kJapanese)
                  .ends_with("\nご使用の場合には、半角英数字のユーザー名で新規のアカウントを作成"
                             "してください。"));
  EXPECT_NE(PreparationNotice(Language::kTraditionalChinese).find("8. 請以 \"系統管理者\" 權限"),
            std::string::npos);
}

}  // namespace
}  // namespace zerdix::ui
