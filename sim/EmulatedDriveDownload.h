// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/ScsiDevice.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

class DriveCommand;
class EmulatedDrive;

// The download side of an emulated drive's firmware: every download protocol the program speaks
// (W1 with its flash profile and enciphered bank, F2, NARV, the platform drives' O1 and R1, the
// legacy model), each checked the way firmware checks it: order of commands, offsets, lengths,
// chunk indices, control bytes, sums and checksums, code bytes, the MAC of an enciphered bank
// under the drive's own key and the profile frame. A violation answers CHECK CONDITION and
// abandons the download in progress; the flash changes only at a correct commit (unless the drive
// is configured to erase while data arrives). Programming never touches the ranges the drive
// keeps for itself (range records of kinds 0-4; kind 0, the boot block, only while the boot code is
// not being replaced). After the next reset the drive runs the firmware found in its flash and
// reports that firmware's revision.
//
// Senses: 05/2C/00 a command out of order, 05/24/00 a wrong CDB field, 05/26/00 wrong data
// (sum, checksum, MAC, frame), 05/21/00 an address past the flash.
class DownloadEmulation {
 public:
  // Adds the download commands to `drive`'s opcode table, in front of its built-in ones, and the
  // restart with new firmware to its resets.
  static void Install(EmulatedDrive& drive);

 private:
  // W1: the profile and the body of the pass in progress, and the banks committed so far.
  struct W1Session {
    bool profileDone = false;
    std::vector<std::uint8_t> profile;
    bool bodyStarted = false;
    std::uint8_t bankByte = 0;
    std::uint32_t chunkLength = 0;
    std::uint32_t lastOffset = 0;
    std::uint32_t lastLength = 0;
    std::uint32_t extent = 0;  // bytes staged from offset 0
    std::optional<int> lastBank;
  };
  struct F2Session {
    bool begun = false;
    std::uint32_t next = 0;
  };
  struct ChunkSession {  // NARV and the legacy model
    bool narvEntered = false;
    bool legacyOpen = false;
    std::uint32_t next = 0;  // next chunk index (NARV) or byte offset (legacy)
    std::uint8_t count = 0;
    std::uint32_t checksum = 0;
  };
  enum class Flavour : std::uint8_t { kNone, kO1, kR1 };
  struct PlatformSession {
    Flavour flavour = Flavour::kNone;
    std::vector<std::uint8_t> boot;
    std::vector<std::uint8_t> main;
    std::uint32_t bootNext = 0;
    std::uint32_t mainNext = 0;  // bytes of the main part staged, from its start
    bool bootChecked = false;
    bool mainChecked = false;
    std::optional<std::uint16_t> r1FirstChecksum;
    std::array<bool, 30> prepared{};
    std::array<bool, 30> committed{};
    bool programmed = false;  // some part reached the flash in this mode
  };

  DownloadEmulation() = default;
  static void RegisterCommands(EmulatedDrive& drive,
                               const std::shared_ptr<DownloadEmulation>& emulation);

  // Shared by the protocols.
  void OnReset(EmulatedDrive& drive);
  void Abandon();
  // Programs `bytes` at flash `address`, leaving the kept ranges as they are.
  void Program(EmulatedDrive& drive, std::size_t address, std::span<const std::uint8_t> bytes,
               bool bootUpdate);
  // Erases flash `address` .. + `length` when the drive erases while data arrives.
  static void EraseIfStaging(EmulatedDrive& drive, std::size_t address, std::size_t length);
  [[nodiscard]] static bool Kept(const EmulatedDrive& drive, std::size_t address, bool bootUpdate);
  void Violation(DriveCommand& command, SenseTriple sense);
  // A download is complete: the drive restarts into its new firmware (when so configured).
  static void Completed(EmulatedDrive& drive);
  // The second post-flash reset command: the drive restarts.
  void PostFlashReset(EmulatedDrive& drive, DriveCommand& command);

  // W1 (EmulatedDriveDownloadW1.cpp).
  void WriteBuffer(EmulatedDrive& drive, DriveCommand& command);
  void ReadBuffer(EmulatedDrive& drive, DriveCommand& command);
  void ProfileSegment(EmulatedDrive& drive, DriveCommand& command);
  [[nodiscard]] bool ProfileFrameValid(const EmulatedDrive& drive,
                                       std::span<const std::uint8_t> frame, bool direct) const;
  void BodyChunk(EmulatedDrive& drive, DriveCommand& command);
  void Commit(EmulatedDrive& drive, DriveCommand& command);

  // F2, NARV and the legacy model (EmulatedDriveDownloadVendor.cpp).
  void F2Begin(EmulatedDrive& drive, DriveCommand& command);
  void F2WriteChunk(EmulatedDrive& drive, DriveCommand& command);
  void F2Finish(EmulatedDrive& drive, DriveCommand& command);
  void NarvEnter(EmulatedDrive& drive, DriveCommand& command);
  void ChunkWrite(EmulatedDrive& drive, DriveCommand& command);
  void NarvChunk(EmulatedDrive& drive, DriveCommand& command);
  void LegacyQuery(EmulatedDrive& drive, DriveCommand& command);
  void LegacyChunk(EmulatedDrive& drive, DriveCommand& command);

  // O1 and R1 (EmulatedDriveDownloadPlatform.cpp).
  void SelectMode(EmulatedDrive& drive, DriveCommand& command);
  void PlatformChecksum(EmulatedDrive& drive, DriveCommand& command);
  void R1MainChecksum(EmulatedDrive& drive, DriveCommand& command);
  void PlatformChunkWrite(EmulatedDrive& drive, DriveCommand& command);
  void PlatformPrepare(EmulatedDrive& drive, DriveCommand& command);
  void PlatformCommit(EmulatedDrive& drive, DriveCommand& command);
  void ProgramBlock(EmulatedDrive& drive, std::size_t block);

  W1Session w1_;
  F2Session f2_;
  ChunkSession chunks_;
  PlatformSession platform_;
  bool firmwareChanged_ = false;
};

}  // namespace zerdix::sim
