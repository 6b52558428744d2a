// SPDX-License-Identifier: MIT
#pragma once

// The English texts of the update session and of the post-update actions: status lines of the
// main window, message boxes and the dialogs the session asks for.

namespace zerdix::app::texts {

// Status lines (lblMsg).
inline constexpr char kCheckDiscAndTray[] = "Check Disc & Tray Status...";
inline constexpr char kTrayOut[] = "Tray Out ...";
inline constexpr char kTrayIn[] = "Tray In ...";
inline constexpr char kWaitingReady[] = "Waiting Drive Ready ...";
inline constexpr char kInquiry[] = "Inquiry ...";
// Unlike the status lines around it, this one and kTwoMinutes end in a space rather than in "..."
// or a full stop.
inline constexpr char kProgramming[] = "Programming ";
inline constexpr char kTwoMinutes[] =
    "This may take as long as two minutes. Please wait for the process to complete. ";
inline constexpr char kDone[] = "Done.";

// Message boxes.
inline constexpr char kConfirmationCaption[] = "Confirmation";
inline constexpr char kWarningCaption[] = "Warning";
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kInformationCaption[] = "Information";
inline constexpr char kRemoveDisc[] = "Please remove the disc.";
// The two adjacent literals join into one string; the \n pair leaves a blank line between the
// problem and the request to remove the disc by hand.
inline constexpr char kCannotEject[] =
    "Disc detected in drive. Unable to eject the disc , maybe locked by other program\n\n"
    "Please remove the disc manually.";
inline constexpr char kPushTrayIn[] = "Please push the tray in.";
// The escaped quotes name the OK and Cancel buttons the text asks the user to choose between; four
// literals join into one string.
inline constexpr char kRestartClassQuestion[] =
    "To perform the firmware update, it is necessary to power off then restart your computer.  "
    "Please make sure that you have saved any open documents and close those programs before "
    "performing the update. \n\nPress \"OK\" to go to next step.  Otherwise , please press "
    "\"Cancel\" to exit.";
inline constexpr char kUnableToFlash[] =
    "Unable to flash firmware. Please contact with your vendor !";
inline constexpr char kPowerCycleNotice[] =
    "To complete the firmware update correctly, it is necessary to power off then restart your "
    "computer.  Please make sure that you have saved any open documents and close those programs "
    "before pressing \"OK\".";
inline constexpr char kUpdatedSuccessfully[] = "Firmware has been updated successfully !";
inline constexpr char kSuspendDenied[] =
    "Firmware is updating, suspend or standby power change are denied !";
// The three kOem texts are short one-line notices, one each for failure, success and a wrong
// model.
inline constexpr char kOemFailureNotice[] = "FW can NOT be updated, please contact Korvane";
inline constexpr char kOemSuccessNotice[] = "Update success, please reboot";
inline constexpr char kOemWrongModelNotice[] = "FW can NOT be updated due to wrong model";

// Dialogs.
inline constexpr char kFirmwareUpdaterCaption[] = "Firmware Updater";
inline constexpr char kUpdateConfirmCaption[] = "Update Confirm ...";
// The \n puts the warning on the first line and the instruction on the second.
inline constexpr char kUpdateConfirmLine[] =
    "Do not open the drive while the update is running.\nClick the Update button to start the "
    "Update.";
inline constexpr char kAlreadyLatest[] =
    "Your drive's Firmware is already the most updated !\nDo you wish to continue ?";
inline constexpr char kNoUpdateNeeded[] = "This DVD drive does not need update.";
inline constexpr char kUnderInsertDisk[] = "Under insert disk";
inline constexpr char kClickOkToEject[] = "Please click \"OK\" button and eject the disk.";
inline constexpr char kWarningInformationCaption[] = "Warning Information";
inline constexpr char kWarningLine1[] = "1. Please remove any media from drive.";
inline constexpr char kWarningLine2[] = "2. Close other open programs.";
// The \r and the five spaces that follow carry the rest of item 3 onto an indented continuation
// line.
inline constexpr char kWarningLine3[] =
    "3. WARNING : Do not shutdown/power down system\r     when firmware is being updated !";
inline constexpr char kRebootCaption[] = "Reboot Warning";
inline constexpr char kRebootLine1[] = "Your computer needs to be rebooted.";
inline constexpr char kRebootLine2[] = "A reboot is necessary, and that all data should be saved.";
// kRebootOemLine1 and kRebootOemLine2 are the counterparts of kRebootLine1 and kRebootLine2: a
// success statement, then the request to restart.
inline constexpr char kRebootOemLine1[] = "The firmware has been successfully updated.";
inline constexpr char kRebootOemLine2[] =
    "Please restart your computer to complete the installation.";
inline constexpr char kRestartCaption[] = "Restart Warning";
// Like kWarningLine3, it uses \r rather than \n as its line break.
inline constexpr char kRestartLine[] =
    "Your computer needs to restart for\rchanges to take effect.  Restart now?";

}  // namespace zerdix::app::texts
