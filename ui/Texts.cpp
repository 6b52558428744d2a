// SPDX-License-Identifier: MIT
#include "ui/Texts.h"

#include <algorithm>
#include <array>

namespace zerdix::ui {

namespace {

// One text in the three languages; an empty translation falls back to English.
struct Localised {
  std::string_view english;
  std::string_view chinese;
  std::string_view japanese;

  [[nodiscard]] std::string_view In(Language language) const {
    switch (language) {
      case Language::kTraditionalChinese:
        return chinese.empty() ? english : chinese;
      case Language::kJapanese:
        return japanese.empty() ? english : japanese;
      case Language::kEnglish:
        break;
    }
    return english;
  }
};

constexpr Localised kLabel1{"Please select target drive", "請選擇您要更新的光碟機",
                            "対象ドライブを選択して下さい。"};
constexpr Localised kUpdateMsg{"it will be updated from", "光碟機韌體將被更新 , 從",
                               "ファームウェアをアップデートします。"};
constexpr Localised kTo{"To", "到", "->"};
constexpr Localised kMsg{"Message", "狀態訊息", "メッセージ"};
constexpr Localised kUpdate{"Update", "更新", "アップデート"};
constexpr Localised kClose{"Close", "關閉", "クローズ"};

constexpr Localised kWillBeUpdatedFrom{"It will be updated from", "光碟機韌體將被更新 , 從",
                                       "ファームウェアをアップデートします。"};
constexpr Localised kNotAllowed{"This drive is not allowed to be updated.",
                                "您所選擇這台光碟機並不允許被更新韌體 !",
                                "このドライブをアップデートすることができません。"};

constexpr Localised kLowBattery{
    "The electric consumption of the battery is insufficient, please use AC power !",
    "電池電量不足，請使用 AC 電源 !", ""};  // Japanese runs get the English text
constexpr Localised kNoImage{"No F/W in executable !", "執行檔並無韌體檔案存在 !",
                             "EXE FILEにファムウェアが見つかりません。"};
constexpr Localised kDeviceFailure{"Device object initialize failed !", "初始化裝置物件失敗 !",
                                   "装置物件初期化が失敗しました。"};
constexpr Localised kErrorCaption{"Error ...", "錯誤 ...", "エラー"};
constexpr Localised kAccessDenied{
    "Access denied ! You must have administrator privilege to flash drives.",
    "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體", ""};
constexpr Localised kAccessDeniedTitle{"Error ...", "錯誤 ...", "ファームウェア　アップデータ"};

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

Language LanguageFromCode(int code) {
  if (code == 1) return Language::kTraditionalChinese;
  if (code == 2) return Language::kJapanese;
  return Language::kEnglish;
}

MainWindowTexts MainWindowCaptions(Language language, bool startButton) {
  MainWindowTexts texts{std::string(kLabel1.In(language)), std::string(kUpdateMsg.In(language)),
                        std::string(kTo.In(language)),     std::string(kMsg.In(language)),
                        std::string(kUpdate.In(language)), std::string(kClose.In(language)),
                        language == Language::kJapanese};
  if (language == Language::kEnglish && startButton) {
    texts.cmdUpdate = "Start";
  }
  return texts;
}

std::string_view WillBeUpdatedFrom(Language language) {
  return kWillBeUpdatedFrom.In(language);
}
std::string_view NotAllowedToBeUpdated(Language language) {
  return kNotAllowed.In(language);
}
std::string_view AlreadyLatestFirmware() {
  return "This drive already has the latest firmware and does not need to be updated.";
}

std::string_view LowBatteryText(Language language) {
  return kLowBattery.In(language);
}
std::string_view NoImageText(Language language) {
  return kNoImage.In(language);
}
std::string_view DeviceFailureText(Language language) {
  return kDeviceFailure.In(language);
}
std::string_view DeviceFailureCaption(Language language) {
  return kErrorCaption.In(language);
}
std::string_view AccessDeniedText(Language language) {
  return kAccessDenied.In(language);
}
std::string_view AccessDeniedCaption(Language language) {
  return language == Language::kTraditionalChinese ? kErrorCaption.chinese : kErrorCaption.english;
}
std::string_view AccessDeniedAutoCloseTitle(Language language) {
  return kAccessDeniedTitle.In(language);
}

std::string SupportedDriveNotice(Language language, std::string_view name, int noticeLevel) {
  const bool third = noticeLevel == 2;
  std::string text;
  switch (language) {
    case Language::kTraditionalChinese:
      text.append("這個韌體更新程式只能適用於 ").append(name).append(" 這個型號的光碟機.\n\n");
      text += "注意 : \n\n";
      text += "1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n";
      text += "2> 在韌體更新過程當中請勿關閉電源 ! \n";
      if (third) text += "3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n";
      text += "\n您確定要繼續嗎 ?";
      break;
    case Language::kJapanese:
      text.append("本アップデートプログラムは").append(" ").append(name).append(" ");
      text += "ドライブにしか適用しません。";
      text += "\n\n";
      text += "注意";
      text += " :\n\n";
      text += "1> ";
      text +=
          "このアップデートプログラムをご使用する前に、ディスクを取り出し、"
          "アプリケーションを終了して下さい。";
      text += "\n";
      text += "2> ";
      text += "アップデート中に、シャットダウンしないでください。";
      text += "\n";
      if (third) {
        text += "3> ";
        text += "アップデート中に、アダプターとバッテリーを取り外さないで下さい。";
        text += "\n";
      }
      text += "\n";
      text += "継続しますか？";
      break;
    case Language::kEnglish:
      text.append("This flash utility only supports ").append(name).append(" drive.\n\n");
      text += "NOTICE : \n\n";
      text += "1> Please REMOVE disc and close all applications before running this utility !\n";
      text += "2> Don't turn off the system while flash is in progress. \n";
      if (third)
        text += "3> Don't remove the adapter and battery during F/W reflash processing. \n";
      text += "\nDo you wish to continue ?";
      break;
  }
  return text;
}

std::string PreparationNotice(Language language) {
  std::string text;
  switch (language) {
    case Language::kTraditionalChinese:
      text += "請確定在更新韌體之前您已經完成下列步驟：\n\n";
      text += "注意事項 \n";
      text += "1. 請關閉目前視窗作業系統裡面所有正在執行的應用程式。\n";
      text += "   (關閉任何可能正在執行的防毒程式)\n";
      text += "2. 請關閉螢幕保護程式。\n";
      text += "3. 請移除所有連接在電腦的外接裝置。\n";
      text += "4. 請移除所有網路線。\n";
      text += "5. 請移除 PC Card 裝置。\n";
      text += "6. 在更新韌體過程當中請關閉待命以及休眠模式。\n";
      text += "7. 在更新韌體過程當中請勿關閉電源。\n";
      text += "8. 請以 \"系統管理者\" 權限登入作業系統。\n";
      text += "　　並且必須用半形字元或英文數字等字元註冊使用者名稱，如果\n";
      text += "您的使用者名稱是全形字元，請用半形字元或英文數字等字元重新\n";
      text += "新增一個帳戶。";
      break;
    case Language::kJapanese: {
      text += "下記の注意事項をご確認のうえ、アップデートを行ってください。";
      text += "\n\n";
      constexpr std::array<std::string_view, 12> kLines = {
          "「注意事項」",
          "１．　Windows上で起動しているアプリケーションはすべて終了してください。",
          "　　　（ウィルスチェックプログラムも終了させてください。）",
          "２．　スクリーンセーバーを無効にしてください。",
          "３．　アップデートの際には、周辺機器をすべてとりはずし、ACアダプタのみ接続してく",
          "　　　ださい。",
          "４．　アップデートの際には、ネットワークケーブルをはずしてください。",
          "５．　PCカードをご使用の場合には、PCカードを取りはずしてください。",
          "６．　アップデート中に、スタンバイや休止状態に入れないでください。",
          "７．　アップデート中に、シャットダウンしないでください。",
          "８．　アップデートは、必ず「コンピュータの管理者」に所属する",
          "　　　ユーザー名でログオンした後に行ってください。",
      };
      for (std::string_view line : kLines) text.append(line).append("\n");
      text += "\n";
      text += "また、ユーザー名は半角英数字で登録されている必要があります。ユーザー名に全角文字を";
      text += "\n";
      text += "ご使用の場合には、半角英数字のユーザー名で新規のアカウントを作成してください。";
      break;
    }
    case Language::kEnglish:
      text += "Before updating the firmware, please make sure to:\n\n";
      text += "1-Log on as a user with administrative rights\n";
      text += "2-Close all running applications and disable your anti-virus software,\n";
      text += "3-Disable your screen saver,\n";
      text += "4-Remove all attached peripherals,\n";
      text += "5-Unplug all network cables,\n";
      text += "6-Remove all PCCARDS,\n";
      text += "7-Disable stand-by and hibernation mode,\n";
      text += "8-Remove all discs from drives.\n";
      text += "\n";
      text += "NOTE:\n";
      text += "Do not shut down your computer while the update is running.\n";
      text += "\n";
      text += "And the user name need be registered with half size and alphanumeric\n";
      text += "characters. If the user name uses double-byte characters, please make a\n";
      text += "new account with half size and alphanumeric characters.";
      break;
  }
  return text;
}

std::string NoMatchText(Language language, std::string_view name, std::string_view detected) {
  std::string text;
  const bool listDrives = !IsBlank(detected);
  switch (language) {
    case Language::kTraditionalChinese:
      text.append("找不到符合條件的光碟機 !\n這個更新程式只適用於 ").append(name);
      text += " 這個型號的光碟機.\n\n";
      if (listDrives) text.append("Detected drives :\n").append(detected);
      break;
    case Language::kJapanese:
      text.append("正しいドライブが見つかりません。このアップデートプログラムは ").append(name);
      text += " ";
      text += "ドライブにしか使用できません。";
      text += "\n\n";
      if (listDrives) text.append("下記のドライブが見付かりました。").append("\n").append(detected);
      break;
    case Language::kEnglish:
      text.append("No matched drive detected !\nThis utility is only for ").append(name);
      text += " drive.\n\n";
      if (listDrives) text.append("Detected drives :\n").append(detected);
      break;
  }
  return text;
}

std::string_view HelpText() {
  return "/f : force flash\n\nERROR LEVEL \n  0.     Success, no reboot required.\n"
         "  259.   Failed to install firmware.\n  3010.  Success, reboot required.\n";
}

}  // namespace zerdix::ui
