// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zerdix::ui {

// The language the package chose (never the system's locale). Texts are kept as UTF-8; the
// front-end converts them to whatever its window system wants.
enum class Language { kEnglish, kTraditionalChinese, kJapanese };

// Option digit 1: 1 Traditional Chinese, 2 Japanese, anything else English.
[[nodiscard]] Language LanguageFromCode(int code);

// Every text the program shows, one id each; the table (TextTable.cpp) holds its English,
// Traditional Chinese and Japanese wording in one row.
enum class TextId : std::uint16_t {
  // The main window as designed, before start-up sets its texts.
  kDesignedCaption,
  kDesignedLabel1,
  kDesignedUpdate,
  kDesignedClose,
  kDesignedUpdateMsg,
  kDesignedRevision,
  kDesignedTo,
  kDesignedMessage,
  kDesignedPercent,
  kSimulatedCaption,
  // The main window's controls and the version label.
  kLabel1,
  kUpdateMsg,
  kTo,
  kMsg,
  kUpdate,
  kStart,
  kClose,
  kWillBeUpdatedFrom,
  kNotAllowed,
  kAlreadyLatestFirmware,
  // Message box captions.
  kWarningCaption,
  kErrorCaption,
  kInformationCaption,
  kConfirmationCaption,
  kHelpCaption,
  // Start-up messages.
  kLowBattery,
  kNoImage,
  kDeviceFailure,
  kDeviceFailureCaption,
  kAccessDenied,
  kAccessDeniedCaption,
  kAccessDeniedAutoCloseTitle,
  kSupportedDriveNotice,  // "%1": the package's display name
  kSupportedDriveThirdPoint,
  kSupportedDriveQuestion,
  kPreparationNotice,
  kNoMatch,  // "%1": the package's display name
  kDetectedDrives,
  kHelp,
  kBootContinuation,
  kNoBootContinuation,
  kCannotCreateFile,  // "%1": the result file's path
  kDriveInUse,        // "%1": the drives' device names
  // The update session: status lines, message boxes, the pop-up notice.
  kCheckDiscAndTray,
  kTrayOut,
  kTrayIn,
  kWaitingReady,
  kInquiry,
  kProgramming,
  kProgrammingAtEnd,
  kTwoMinutes,
  kTwoMinutesAtEnd,
  kDone,
  kRemoveDisc,
  kCannotEject,
  kPushTrayIn,
  kRestartClassQuestion,
  kUnableToFlash,
  kSuspendDenied,
  // After the session.
  kPowerCycleNotice,
  kUpdatedSuccessfully,
  // The OEM notice window.
  kOemNoticeLabel,
  kOemFailureNotice,
  kOemSuccessNotice,
  kOemWrongModelNotice,
  // Dialogs.
  kFirmwareUpdaterCaption,
  kUpdateConfirmCaption,
  kUpdateConfirmLine,
  kFirmwareInformation,
  kCurrentRevision,
  kAfterUpdating,
  kAlreadyLatest,
  kNoUpdateNeeded,
  kUnderInsertDisk,
  kClickOkToEject,
  kWarningInformationCaption,
  kWarningLine1,
  kWarningLine2,
  kWarningLine3,
  kRebootCaption,
  kRebootLine1,
  kRebootLine2,
  kRebootOemLine1,
  kRebootOemLine2,
  kRestartCaption,
  kRestartLine,
  kInvalidUserLine1,
  kInvalidUserLine2,
  kNoProperDrive,
  kShortMessageCaption,
  kShortMessageLine,
  // Dialog controls and buttons.
  kVersionLabel,
  kRevisionArrow,
  kUpdateButton,
  kCancelButton,
  kOkButton,
  kYesButton,
  kNoButton,
  kShowMsgDesignedCaption,
  kShowMsgDesignedMessage,
  kRebootLater,
  kRebootNow,
  kRebootDesignedLater,
  kRebootDesignedNow,
  kRebootDesignedLine2,
  kRebootLaterHint,
  kRebootNowHint,
  kRebootOemButton,
  kRebootOemHint,
  kRestartLater,
  kRestartNow,
  // The OEM wizard (English in every language).
  kWizardVersion,
  kWizardWelcome,
  kWizardSelect,
  kWizardWaiting,
  kWizardComplete,
  kWizardVerifying,
  kWizardSuccess,
  kWizardFailure,
  kWizardBack,
  kWizardNext,
  kWizardFinished,
  kWizardCancel,
  kWizardShutDown,
  kWizardConfirmUpdate,  // "%1": the new revision
  kWizardConfirmCancel,
  kWizardCannotReboot,
  kWizardMemoLine1,  // "%1": the drive's current revision
  kWizardMemoLine2,  // "%1": the expected revision
  kCount
};

// One row of the text table: the wording of `id` in each language.
struct TextRow {
  TextId id;
  std::string_view english;
  std::string_view chinese;  // Traditional Chinese
  std::string_view japanese;
};

[[nodiscard]] std::span<const TextRow> TextRows();
// The wording of `id` in `language`.
[[nodiscard]] std::string_view Text(TextId id, Language language);
[[nodiscard]] inline std::string_view English(TextId id) {
  return Text(id, Language::kEnglish);
}
// The wording of `id` in `language` with its "%1" replaced by `value`.
[[nodiscard]] std::string Filled(TextId id, Language language, std::string_view value);

// The texts and font rule of the main window's controls.
struct MainWindowTexts {
  std::string label1;        // "Please select target drive"
  std::string lblUpdateMsg;  // "it will be updated from"
  std::string lblTo;
  std::string lblMsg;
  std::string cmdUpdate;
  std::string cmdClose;
  // Japanese: the controls use "MS Gothic" with the Shift-JIS character set, not bold, and the
  // two buttons size 8.
  bool japaneseFont = false;
};

// `startButton`: the edition names the Update button "Start" (in English; the other languages have
// one text for both).
[[nodiscard]] MainWindowTexts MainWindowCaptions(Language language, bool startButton);

// The supported-drive notice for `displayName`; level 2 adds the third point.
[[nodiscard]] std::string SupportedDriveNotice(Language language, std::string_view displayName,
                                               int noticeLevel);
[[nodiscard]] std::string PreparationNotice(Language language);
// The no-match text; the detected drives follow when `detectedDrives` is not blank.
[[nodiscard]] std::string NoMatchText(Language language, std::string_view displayName,
                                      std::string_view detectedDrives);

// The status line before an update: what it will do and about how long it takes, and that it must
// not be interrupted. `steps` counts commands, or chip operations with `chipOperations`; `seconds`
// shows as minutes from two minutes on.
[[nodiscard]] std::string UpdatePlanLine(Language language, std::string_view method,
                                         std::uint64_t steps, bool chipOperations,
                                         std::int64_t seconds);

}  // namespace zerdix::ui
