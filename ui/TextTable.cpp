// SPDX-License-Identifier: MIT
// Every text the program shows, in English, Traditional Chinese and Japanese, one row per id.
// Texts are UTF-8 here; the front-end hands them to its window system in the form it wants.
#include <algorithm>

#include "ui/Texts.h"

namespace zerdix::ui {

namespace {

using T = TextId;

// A text that reads the same in every language (a design-time text, a log-like line, or one the
// program shows in English whatever the package's language).
constexpr TextRow Same(TextId id, std::string_view text) {
  // Puts one wording into the English, Chinese and Japanese slots. For example,
  // Same(T::kHelpCaption, "Help") yields {id, "Help", "Help", "Help"}. A non-empty text therefore
  // always passes the table's check that every language has a wording.
  return {id, text, text, text};
}
// A text whose Chinese wording exists and whose Japanese runs show the English one.
constexpr TextRow EnglishInJapanese(TextId id, std::string_view english,
                                    std::string_view chinese) {
  // The English wording fills both the first and last slots, so only the Chinese slot differs. For
  // example, kConfirmationCaption reads "Confirmation" in English and Japanese runs and "確認" in
  // Traditional Chinese runs. The row passes the self-check as long as both given texts are
  // non-empty.
  return {id, english, chinese, english};
}

// clang-format off
constexpr TextRow kTextRows[] = {
    Same(T::kDesignedCaption, "Zerdix Beta1"),
    Same(T::kDesignedLabel1, "Please select target drive :"),
    Same(T::kDesignedUpdate, "&Update"),
    Same(T::kDesignedClose, "Close"),
    Same(T::kDesignedUpdateMsg, "it will be updated from"),
    Same(T::kDesignedRevision, "XXXX"),
    Same(T::kDesignedTo, "to"),
    Same(T::kDesignedMessage, "Message"),
    Same(T::kDesignedPercent, "100%"),
    Same(T::kSimulatedCaption, " [simulated PC]"),

    {T::kLabel1, "Please select target drive", "請選擇您要更新的光碟機", "対象ドライブを選択して下さい。"},
    {T::kUpdateMsg, "it will be updated from", "光碟機韌體將被更新 , 從", "ファームウェアをアップデートします。"},
    {T::kTo, "To", "到", "->"},
    {T::kMsg, "Message", "狀態訊息", "メッセージ"},
    {T::kUpdate, "Update", "更新", "アップデート"},
    {T::kStart, "Start", "更新", "アップデート"},
    {T::kClose, "Close", "關閉", "クローズ"},
    {T::kWillBeUpdatedFrom, "It will be updated from", "光碟機韌體將被更新 , 從", "ファームウェアをアップデートします。"},
    {T::kNotAllowed, "This drive is not allowed to be updated.", "您所選擇這台光碟機並不允許被更新韌體 !",
     "このドライブをアップデートすることができません。"},
    {T::kAlreadyLatestFirmware, "This drive already has the latest firmware and does not need to be updated.",
     "這台光碟機的韌體已經是最新版本，不需要更新。",
     "このドライブのファームウェアは既に最新のため、アップデートの必要はありません。"},

    Same(T::kWarningCaption, "Warning"),
    Same(T::kErrorCaption, "Error"),
    Same(T::kInformationCaption, "Information"),
    EnglishInJapanese(T::kConfirmationCaption, "Confirmation", "確認"),
    Same(T::kHelpCaption, "Help"),

    EnglishInJapanese(T::kLowBattery,
                      "The electric consumption of the battery is insufficient, please use AC power !",
                      "電池電量不足，請使用 AC 電源 !"),
    {T::kNoImage, "No F/W in executable !", "執行檔並無韌體檔案存在 !", "EXE FILEにファムウェアが見つかりません。"},
    {T::kDeviceFailure, "Device object initialize failed !", "初始化裝置物件失敗 !", "装置物件初期化が失敗しました。"},
    {T::kDeviceFailureCaption, "Error ...", "錯誤 ...", "エラー"},
    // Japanese runs show the TInvalidUser dialog instead of this box.
    EnglishInJapanese(T::kAccessDenied, "Access denied ! You must have administrator privilege to flash drives.",
                      "存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體"),
    EnglishInJapanese(T::kAccessDeniedCaption, "Error ...", "錯誤 ..."),
    {T::kAccessDeniedAutoCloseTitle, "Error ...", "錯誤 ...", "ファームウェア　アップデータ"},
    {T::kSupportedDriveNotice,
     "This flash utility only supports %1 drive.\n\n"
     "NOTICE : \n\n"
     "1> Please REMOVE disc and close all applications before running this utility !\n"
     "2> Don't turn off the system while flash is in progress. \n",
     "這個韌體更新程式只能適用於 %1 這個型號的光碟機.\n\n"
     "注意 : \n\n"
     "1> 在執行這個韌體更新程式之前請先移除光碟片並關閉所有的應用程式 !\n"
     "2> 在韌體更新過程當中請勿關閉電源 ! \n",
     "本アップデートプログラムは %1 ドライブにしか適用しません。\n\n"
     "注意 :\n\n"
     "1> このアップデートプログラムをご使用する前に、ディスクを取り出し、アプリケーションを終了して下さい。\n"
     "2> アップデート中に、シャットダウンしないでください。\n"},
    {T::kSupportedDriveThirdPoint,
     "3> Don't remove the adapter and battery during F/W reflash processing. \n",
     "3> 在韌體更新過程當中請勿拔除電源插頭以及電池 ! \n",
     "3> アップデート中に、アダプターとバッテリーを取り外さないで下さい。\n"},
    {T::kSupportedDriveQuestion, "\nDo you wish to continue ?", "\n您確定要繼續嗎 ?", "\n継続しますか？"},
    {T::kPreparationNotice,
     "Before updating the firmware, please make sure to:\n\n"
     "1-Log on as a user with administrative rights\n"
     "2-Close all running applications and disable your anti-virus software,\n"
     "3-Disable your screen saver,\n"
     "4-Remove all attached peripherals,\n"
     "5-Unplug all network cables,\n"
     "6-Remove all PCCARDS,\n"
     "7-Disable stand-by and hibernation mode,\n"
     "8-Remove all discs from drives.\n"
     "\n"
     "NOTE:\n"
     "Do not shut down your computer while the update is running.\n"
     "\n"
     "And the user name need be registered with half size and alphanumeric\n"
     "characters. If the user name uses double-byte characters, please make a\n"
     "new account with half size and alphanumeric characters.",
     "請確定在更新韌體之前您已經完成下列步驟：\n\n"
     "注意事項 \n"
     "1. 請關閉目前視窗作業系統裡面所有正在執行的應用程式。\n"
     "   (關閉任何可能正在執行的防毒程式)\n"
     "2. 請關閉螢幕保護程式。\n"
     "3. 請移除所有連接在電腦的外接裝置。\n"
     "4. 請移除所有網路線。\n"
     "5. 請移除 PC Card 裝置。\n"
     "6. 在更新韌體過程當中請關閉待命以及休眠模式。\n"
     "7. 在更新韌體過程當中請勿關閉電源。\n"
     "8. 請以 \"系統管理者\" 權限登入作業系統。\n"
     "　　並且必須用半形字元或英文數字等字元註冊使用者名稱，如果\n"
     "您的使用者名稱是全形字元，請用半形字元或英文數字等字元重新\n"
     "新增一個帳戶。",
     "下記の注意事項をご確認のうえ、アップデートを行ってください。\n\n"
     "「注意事項」\n"
     "１．　Windows上で起動しているアプリケーションはすべて終了してください。\n"
     "　　　（ウィルスチェックプログラムも終了させてください。）\n"
     "２．　スクリーンセーバーを無効にしてください。\n"
     "３．　アップデートの際には、周辺機器をすべてとりはずし、ACアダプタのみ接続してく\n"
     "　　　ださい。\n"
     "４．　アップデートの際には、ネットワークケーブルをはずしてください。\n"
     "５．　PCカードをご使用の場合には、PCカードを取りはずしてください。\n"
     "６．　アップデート中に、スタンバイや休止状態に入れないでください。\n"
     "７．　アップデート中に、シャットダウンしないでください。\n"
     "８．　アップデートは、必ず「コンピュータの管理者」に所属する\n"
     "　　　ユーザー名でログオンした後に行ってください。\n"
     "\n"
     "また、ユーザー名は半角英数字で登録されている必要があります。ユーザー名に全角文字を\n"
     "ご使用の場合には、半角英数字のユーザー名で新規のアカウントを作成してください。"},
    {T::kNoMatch, "No matched drive detected !\nThis utility is only for %1 drive.\n\n",
     "找不到符合條件的光碟機 !\n這個更新程式只適用於 %1 這個型號的光碟機.\n\n",
     "正しいドライブが見つかりません。このアップデートプログラムは %1 ドライブにしか使用できません。\n\n"},
    {T::kDetectedDrives, "Detected drives :\n", "Detected drives :\n", "下記のドライブが見付かりました。\n"},
    Same(T::kHelp, "/f : force flash\n\nERROR LEVEL \n  0.     Success, no reboot required.\n"
                   "  259.   Failed to install firmware.\n  3010.  Success, reboot required.\n"),
    Same(T::kBootContinuation, "1.Unable to detect any drive, flash will be continued at next boot\n"
                               "2.System must be completed off, please turn power on manually\n"),
    Same(T::kNoBootContinuation,
         "Unable to detect any drive, and the flash cannot be continued at next boot on this "
         "system.\nNothing was changed and the system stays on.\n"),
    Same(T::kCannotCreateFile, "Cannot create file \"%1\"."),
    Same(T::kDriveInUse,
         "The drive %1 is in use by another program (or its disc is mounted), so it could not be "
         "checked and nothing was sent to it.\nClose that program (or unmount the disc) and run "
         "the update again."),

    {T::kCheckDiscAndTray, "Check Disc & Tray Status...", "檢查光碟片及托盤狀態...", "ディスクとトレイの状態を確認しています ..."},
    {T::kTrayOut, "Tray Out ...", "退出托盤中 ...", "トレイアウト ..."},
    {T::kTrayIn, "Tray In ...", "關閉托盤中 ...", "トレイイン ..."},
    {T::kWaitingReady, "Waiting Drive Ready ...", "等待光碟機就緒 ...", "ドライブの準備ができるまでお待ちください ..."},
    {T::kInquiry, "Inquiry ...", "查詢中 ...", "IDストリングを確認しています ..."},
    {T::kProgramming, "Programming ", "寫入快閃記憶體中 ", "ファームウェアをアップデートしています"},
    {T::kProgrammingAtEnd, "Programming ", "寫入快閃記憶體中 ", "ファームウェアをアップデートしています "},
    {T::kTwoMinutes, "This may take as long as two minutes. Please wait for the process to complete. ",
     "寫入快閃記憶體中 ", "ファームウェアをアップデートしています"},
    {T::kTwoMinutesAtEnd, "This may take as long as two minutes. Please wait for the process to complete. ",
     "寫入快閃記憶體中 ", "ファームウェアをアップデートしています "},
    {T::kDone, "Done.", "完成", "終了しました"},
    {T::kRemoveDisc, "Please remove the disc.", "請取出光碟片 !", "ディスクを取り出してください。"},
    {T::kCannotEject,
     "Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\n"
     "Please remove the disc manually.",
     "光碟機中有光碟片 ! 無法自動退出光碟片 , 可能已被其他程式鎖定\n\n請以手動方式取出光碟片。",
     "ディスクが見つかりましたが、取り出すことができません。他のプログラムがロックしている可能性があります。\n\n"
     "ディスクを手動で取り出してください。"},
    {T::kPushTrayIn, "Please push the tray in.", "請關閉托盤 !", "トレイを押し込んでください。"},
    EnglishInJapanese(T::kRestartClassQuestion,
                      "To perform the firmware update, it is necessary to power off then restart your computer.  "
                      "Please make sure that you have saved any open documents and close those programs before "
                      "performing the update. \n\nPress \"OK\" to go to next step.  Otherwise , please press "
                      "\"Cancel\" to exit.",
                      "更新這個韌體版本需要將電腦完全關機後再重新開機。更新之前請確定您已經儲存所有開啟的檔案，"
                      "並關閉其他正在執行的程式。\n\n請按 \"OK\" 繼續更新光碟機韌體，或按 \"Cancel\" 離開。"),
    {T::kUnableToFlash, "Unable to flash firmware. Please contact with your vendor !",
     "無法更新韌體 ! 請與您的經銷商聯絡 !", "ファームウェアをアップデートできません。販売店にお問い合わせください。"},
    {T::kSuspendDenied, "Firmware is updating, suspend or standby power change are denied !",
     "韌體更新中，拒絕暫停或待命的電源變更 !",
     "ファームウェアのアップデート中のため、サスペンドやスタンバイへの切り替えは拒否されました。"},

    EnglishInJapanese(T::kPowerCycleNotice,
                      "To complete the firmware update correctly, it is necessary to power off then restart your "
                      "computer.  Please make sure that you have saved any open documents and close those programs "
                      "before pressing \"OK\".",
                      "為了正確完成光碟機韌體更新，本程式必須將電腦完全關機後再重新開機。請確定您已經儲存所有檔案，"
                      "並關閉其他正在執行的程式。\n\n請按 \"OK\" 關閉電腦，之後請以手動方式重新開機。"),
    {T::kUpdatedSuccessfully, "Firmware has been updated successfully !", "韌體已成功更新 !",
     "ファームウェアのアップデートが正常に終了しました。"},

    Same(T::kOemNoticeLabel, "Message"),
    Same(T::kOemFailureNotice, "FW can NOT be updated, please contact Korvane"),
    Same(T::kOemSuccessNotice, "Update success, please reboot"),
    Same(T::kOemWrongModelNotice, "FW can NOT be updated due to wrong model"),

    // Traditional Chinese notices bear the main window's caption instead (Dialogs.cpp).
    {T::kFirmwareUpdaterCaption, "Firmware Updater", "韌體更新程式", "ファームウェア　アップデータ"},
    {T::kUpdateConfirmCaption, "Update Confirm ...", "更新確認 ...", "ファームウェアの確認"},
    {T::kUpdateConfirmLine,
     "Do not open the drive while the update is running.\nClick the Update button to start the Update.",
     "按下更新按鈕之後，所選光碟機的托盤會退出，接著程式會更新韌體。",
     "ファームウェアのアップデートを行います。\n[アップデート]ボタンをクリックすると、対象ドライブが排出され、アップデートが始まります。"},
    {T::kFirmwareInformation, "FW Information", "韌體資訊", "ファームウェアの確認"},
    {T::kCurrentRevision, "Current", "目前", "現在"},
    {T::kAfterUpdating, "After Updating", "更新後", "アップデート"},
    {T::kAlreadyLatest, "Your drive's Firmware is already the most updated !\nDo you wish to continue ?",
     "您的光碟機韌體已經是最新版本 !\n您確定要繼續嗎 ?", "ドライブのファームウェアは既に最新バージョンです。 \n継続しますか？"},
    {T::kNoUpdateNeeded, "This DVD drive does not need update.", "您的光碟機韌體已經是最新版本 !",
     "DVDドライブのファームウェアは書き換えの必要がありません。"},
    {T::kUnderInsertDisk, "Under insert disk", "光碟機中有光碟片 !", "ディスクが挿入されています。"},
    {T::kClickOkToEject, "Please click \"OK\" button and eject the disk.", "請按 OK 按鈕退出光碟片。",
     "OKをクリックして、ディスクを取り出してください。"},
    Same(T::kWarningInformationCaption, "Warning Information"),
    Same(T::kWarningLine1, "1. Please remove any media from drive."),
    Same(T::kWarningLine2, "2. Close other open programs."),
    Same(T::kWarningLine3, "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !"),
    {T::kRebootCaption, "Reboot Warning", "重新開機警告", "再起動の警告"},
    {T::kRebootLine1, "Your computer needs to be rebooted.", "您的電腦必須重新開機 !", "システムを再起動する必要があります !"},
    // Japanese keeps the designed label.
    {T::kRebootLine2, "A reboot is necessary, and that all data should be saved.",
     "    電腦必須重新開機，請先儲存目前所有的資料 !", "A reboot is necesarry, and that all data should be saved. "},
    {T::kRebootOemLine1, "The firmware has been successfully updated.", "韌體更新已經成功完成 !",
     "ファームウェアのアップデートが正常に終了しました。"},
    {T::kRebootOemLine2, "Please restart your computer to complete the installation.",
     "新的韌體必須在重新開機之後才能正常運作。\n請關閉 Windows 並重新開機。",
     "アップデートした内容はコンピュータの再起動後に有効になります。\nWindowsを終了して、コンピュータを再起動してください。"},
    Same(T::kRestartCaption, "Restart Warning"),
    Same(T::kRestartLine, "Your computer needs to restart for\rchanges to take effect.  Restart now?"),
    {T::kInvalidUserLine1, "Logined by non-permission user .", "存取遭拒 ! 必須具有系統管理員權限才能更新光碟機韌體 !",
     "制限ユーザーでログオンしています。"},
    // Hidden in Traditional Chinese (Dialogs.cpp).
    {T::kInvalidUserLine2, "Please login again by administrator user.", "請以系統管理員身分重新登入。",
     "管理者ユーザーでログオンして\nこのプログラムを実行してください。"},
    {T::kNoProperDrive, "No supported drive detected.", "您所使用的光碟機並不適用於這個韌體更新程式 !",
     "本プログラムが対応しているDVDドライブが見つかりません。"},
    Same(T::kShortMessageCaption, "Please wait..."),
    Same(T::kShortMessageLine, "Creating service and scanning port, please wait ..."),

    {T::kVersionLabel, "Version", "版本", "Version"},
    Same(T::kRevisionArrow, "-->"),
    {T::kUpdateButton, "Update", "更新", "アップデート"},
    {T::kCancelButton, "Cancel", "取消", "キャンセル"},
    // Japanese OK buttons keep "OK".
    {T::kOkButton, "OK", "確定", "OK"},
    {T::kYesButton, "&Yes", "確定", "はい"},
    {T::kNoButton, "&No", "取消", "いいえ"},
    Same(T::kShowMsgDesignedCaption, "ShowMsg"),
    Same(T::kShowMsgDesignedMessage, "Your drive's Firmware is already the most updated ! "),
    {T::kRebootLater, "Later", "稍後", "後で"},
    {T::kRebootNow, "Now", "立即", "今すぐ"},
    Same(T::kRebootDesignedLater, "&Later"),
    Same(T::kRebootDesignedNow, "&Now"),
    Same(T::kRebootDesignedLine2, "A reboot is necesarry, and that all data should be saved. "),
    Same(T::kRebootLaterHint, "Reboot Later"),
    Same(T::kRebootNowHint, "Reboot Now"),
    {T::kRebootOemButton, "Reboot", "重新開機", "再起動"},
    Same(T::kRebootOemHint, "RebootZEPH Now"),
    Same(T::kRestartLater, "&Later"),
    Same(T::kRestartNow, "&Restart"),

    Same(T::kWizardVersion, "v2.1.2d Aug 18 2004"),
    Same(T::kWizardWelcome,
         "Welcome to the Korvane-Delamar firmware update program.\n\nThis program will update the firmware for the\n"
         "Korvane-Delamar drive you select.\n\nIt is strongly recommended that you close all files and exit any\n"
         "Windows applications before you continue with this update.\nAt the end of the update you will be required "
         "to restart your\ncomputer; any files left open may result in loss of data.\nRemove any disc from the drive "
         "that you will be updating."),
    Same(T::kWizardSelect,
         "Select the supported Korvane-Delamar drive to be updated.\n    \n    \n    \n    \nThe firmware of the "
         "selected drive will be changed from\nversion             to version"),
    Same(T::kWizardWaiting,
         "Waiting for the update operation to complete.\n    \nWARNING: DO not turn off the computer while the "
         "firmware\nis being updated. However,if the progress indicator stops for\nmore than a minute you will need "
         "to restart your computer.\nThe firmware update program will then continue\nautomatically after the "
         "restart."),
    Same(T::kWizardComplete,
         "Firmware update complete.\n    \nRemove all flopies, click the Shut Down button, and then\nyour computer "
         "will be restarted. The external unit needs\nto be turned off and then back on again (power cycled) for\n"
         "the firmware update to take effect."),
    Same(T::kWizardVerifying, "Verifying Firmware update."),
    Same(T::kWizardSuccess, "The firmware update was successful."),
    Same(T::kWizardFailure,
         "Firmware update failed.\n    \nThe firmware update program could not verify that\nthe selected drive has "
         "been properly updated."),
    Same(T::kWizardBack, "<&Back"),
    Same(T::kWizardNext, "&Next>"),
    Same(T::kWizardFinished, "&Finished"),
    Same(T::kWizardCancel, "Cancel"),
    Same(T::kWizardShutDown, "&Shut Down"),
    Same(T::kWizardConfirmUpdate,
         "The firmware of the selected drive will now be updated to version %1.\n\nContinue with the update ?"),
    Same(T::kWizardConfirmCancel, "Cancel the Firmware update ?"),
    Same(T::kWizardCannotReboot,
         "The application was unable to reboot the computer. Please reboot your computer manually."),
    Same(T::kWizardMemoLine1, "The firmware version reported by the drive %1 does"),
    Same(T::kWizardMemoLine2, "not match the expected version(%1)."),
};
// clang-format on

// The table's self-check, run by the compiler: one row per id, in id order, each with a wording
// in all three languages.
constexpr bool TableComplete() {
  // The row count must equal TextId::kCount exactly. A missing or extra row makes the
  // static_assert below fail at build time. Without this, Text would index the array by an id that
  // has no row.
  if (std::size(kTextRows) != static_cast<std::size_t>(TextId::kCount)) return false;
  // Walks every row by position so that position and id can be compared one by one.
  for (std::size_t i = 0; i < std::size(kTextRows); ++i) {
    const TextRow& row = kTextRows[i];
    // Row i must carry id i. Text relies on this to index kTextRows directly by id instead of
    // searching. Two swapped rows, or a row inserted in the wrong place, fail here even when the
    // count is right.
    if (static_cast<std::size_t>(row.id) != i) return false;
    // Every language needs a non-empty wording. A row written as a plain brace list must spell out
    // all three texts, while rows built by Same or EnglishInJapanese need only non-empty inputs.
    if (row.english.empty() || row.chinese.empty() || row.japanese.empty()) return false;
  }
  // Reached only when the count, the order and every wording have passed.
  return true;
}
// Runs TableComplete at compile time. This works because kTextRows, Same and EnglishInJapanese are
// all constexpr, so a broken table stops the build with this message rather than failing at run
// time.
static_assert(TableComplete(), "every text id needs one row, in id order, with all three languages");

}  // namespace

// Exposes the whole table in id order, for example to list or check every text. The array has
// static storage, so the returned span stays valid for the life of the program.
std::span<const TextRow> TextRows() {
  // The array converts to a span that covers all its rows.
  return kTextRows;
}

// Returns one language's wording of a text. The result views the table's own constant data, so it
// never needs freeing and never dangles.
std::string_view Text(TextId id, Language language) {
  // Looks the row up by position, which is correct only because the self-check proved that row i
  // has id i. The id must be a real text id, below TextId::kCount, since kCount itself has no row.
  const TextRow& row = kTextRows[static_cast<std::size_t>(id)];
  // Traditional Chinese and Japanese return their own slots. kEnglish, and any value matching none
  // of the three cases, leaves the switch and falls through to the English wording below.
  switch (language) {
    case Language::kTraditionalChinese:
      return row.chinese;
    case Language::kJapanese:
      return row.japanese;
    case Language::kEnglish:
      break;
  }
  // The default for English and for any unmatched language value.
  return row.english;
}

// Builds a text with one value filled in. It copies the wording for the id and language, then
// replaces the first "%1" with value. For example, kCannotCreateFile with "a.bin" gives: Cannot
// create file "a.bin". For kNoMatch in English with "XYZ", the text reads "...This utility is only
// for XYZ drive.".
std::string Filled(TextId id, Language language, std::string_view value) {
  // Copies into an owned string, because the table's texts are constant and cannot be edited in
  // place.
  std::string text(Text(id, language));
  // Finds only the first "%1". Each placeholder text in the table holds a single "%1" per
  // language, so one search is enough.
  const auto at = text.find("%1");
  // The 2 is the length of "%1". The value is inserted verbatim, and because no second search is
  // made, a "%1" inside value stays as it is. When the wording has no "%1", the text is returned
  // unchanged and value is ignored.
  if (at != std::string::npos) text.replace(at, 2, value);
  // Returned by value, since it is a new string that the caller owns.
  return text;
}

}  // namespace zerdix::ui
