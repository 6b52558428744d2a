// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zerdix::app {

// The image being worked on: its start within the package's image area, its address and its size.
struct CurrentImage {
  std::uint32_t start = 0;
  std::uint8_t* address = nullptr;
  std::uint32_t sizeBytes = 0;
};

// The process-wide option set, filled once at start-up from the package (option digits, edition
// byte, flag byte, tray cycles, slot table) and the command line.
struct RunOptions {
  // Option digits of the package.
  int language = 0;                 // digit 1: 1 Traditional Chinese, 2 Japanese, any other English
  bool allowDowngrade = false;      // digit 3
  bool checkDiscAndTray = false;    // digit 4
  bool updateBootFirmware = false;  // digit 5
  bool restartAfterUpdate = false;  // digit 6
  bool autoStart = false;           // digit 7
  bool closeWhenDone = false;       // digit 8
  int noticeLevel = 0;              // digit 9
  std::uint16_t imageCount = 0;     // digit 10, 0 to 4
  bool useKernelDriverPath = false;  // digit 11
  bool listOnlyAllowed = false;      // digit 12
  bool showSuccessMessage = false;   // digit 13
  bool showRebootDialog = false;     // digit 14
  bool askOnSameVersion = false;     // digit 16
  bool refuseSameVersion = false;    // digit 17
  bool verifyAfterFlash = false;     // digit 18
  bool checkBattery = false;         // digit 19
  bool usePortIoPath = false;        // digit 20
  bool checkTavoDrives = false;      // digit 21
  bool skipAdminCheck = false;       // digit 22
  bool recheckRevision = false;      // digit 23
  bool unattendedMessages = false;   // digit 25
  bool forceFlash = false;           // digit 26
  bool messagesInSilent = false;     // digit 27
  int autoCloseSeconds = 0;          // digit 28
  bool imageEnciphered = false;      // digit 29

  // Edition byte and flag byte of the package.
  int editionCode{0};  // its behaviour: EditionRuleFor
  bool postFlashResetA = false;           // bit 0
  bool postFlashResetB = false;           // bit 1
  bool bootContinuation = false;          // bit 3
  bool skipCustomerRule = false;          // bit 4
  bool quietAccessDenied = false;         // bit 5
  bool rescanDevicesAfterUpdate = false;  // bit 6
  bool ejectTrayBeforeFlash = false;      // bit 7

  // Command-line switches.
  bool silent = false;
  bool logEnabled = false;
  bool powerOption = false;
  bool stayClosed = false;
  bool checkOnly = false;  // "/CHECK": the inventory run, nothing is written to a drive

  // Derived at start-up.
  bool updateBootFirmwareDefault = false;
  bool imageFromFile = false;
  bool wrongModelMode = false;
  bool longRevisions = false;
  int trayCycles = 0;
  CurrentImage currentImage;
};

}  // namespace zerdix::app
