// SPDX-License-Identifier: MIT
#include "ui/DialogTexts.h"

namespace zerdix::ui {

namespace {

constexpr char kEnglishCaption[] = "Firmware Updater";
constexpr char kJapaneseCaption[] = "ファームウェア　アップデータ";

}  // namespace

DialogTexts InvalidUserTexts(Language language, const std::string& ownerCaption) {
  switch (language) {
    case Language::kTraditionalChinese:
      // The second label is hidden in Traditional Chinese.
      return {ownerCaption, {"存取遭拒 ! 必須具有系統管理員權限才能更新光碟機韌體 !"}};
    case Language::kJapanese:
      return {kJapaneseCaption,
              {"制限ユーザーでログオンしています。",
               "管理者ユーザーでログオンして\nこのプログラムを実行してください。"}};
    case Language::kEnglish:
      break;
  }
  return {kEnglishCaption,
          {"Logined by non-permission user .", "Please login again by administrator user."}};
}

DialogTexts NoProperDriveTexts(Language language, const std::string& ownerCaption) {
  switch (language) {
    case Language::kTraditionalChinese:
      return {ownerCaption, {"您所使用的光碟機並不適用於這個韌體更新程式 !"}};
    case Language::kJapanese:
      return {kJapaneseCaption, {"本プログラムが対応しているDVDドライブが見つかりません。"}};
    case Language::kEnglish:
      break;
  }
  return {kEnglishCaption, {"No supported drive detected."}};
}

DialogTexts OemNoticeTexts(const std::string& message) {
  return {"", {"Message", message}};
}

DialogTexts ShortMessageTexts() {
  return {"Please wait...", {"Creating service and scanning port, please wait ..."}};
}

}  // namespace zerdix::ui
