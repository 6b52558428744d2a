// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ScsiDevice.h"

namespace zerdix::platform {

// A drive's SCSI address as the system reports it; -1 marks an unknown part.
struct ScsiAddress {
  std::int16_t adapter = -1;
  std::int16_t path = -1;
  std::int16_t target = -1;
  std::int16_t lun = -1;
  friend bool operator==(const ScsiAddress&, const ScsiAddress&) = default;
};

// The three outcomes of asking a drive root for its address.
enum class AddressQuery {
  kFound,    // the address is known
  kUnknown,  // the drive is there but the address query itself failed
  kNoDrive,  // the drive cannot be opened, or reported an empty address: not usable
};

struct AddressResult {
  AddressQuery outcome = AddressQuery::kNoDrive;
  ScsiAddress address;
  std::uint32_t systemError = 0;  // why an open failed (kNoDrive)
};

// An open attempt: a device on success, else the system error.
struct OpenResult {
  std::unique_ptr<ScsiDevice> device;
  std::uint32_t systemError = 0;
};

// Bytes of the storage-descriptor query, in and out.
inline constexpr std::size_t kStorageDescriptorBytes = 40;

// The SCSI pass-through seam: what the command path needs of the system to find optical drives
// and send them packet commands. Every operation reports failure instead of throwing.
class ScsiPassThrough {
 public:
  virtual ~ScsiPassThrough() = default;

  // The root strings of the CD/DVD drives ("D:\"), in the order the system lists them; nullopt
  // when the system cannot list its drives.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> ListCdromRoots() = 0;
  // The SCSI address of the drive at `root`.
  [[nodiscard]] virtual AddressResult QueryScsiAddress(const std::string& root) = 0;
  // Opens the drive at `root` for commands.
  [[nodiscard]] virtual OpenResult OpenRoot(const std::string& root) = 0;
  // Opens a device by an explicit device path.
  [[nodiscard]] virtual OpenResult OpenPath(const std::string& path) = 0;
  // The standard storage device property query on `root`: `buffer` carries the query in (all
  // zero) and the first 40 bytes of the device descriptor out. False when the query fails.
  [[nodiscard]] virtual bool QueryStorageDescriptor(
      const std::string& root, std::span<std::uint8_t, kStorageDescriptorBytes> buffer) = 0;

  // After a firmware update, where the system's own device tree cannot do it: the drive at `root`
  // is taken from the system, so that it forgets the old identity, and RescanDrives has the
  // buses of the drives taken so scanned again, so that they are read afresh. False where the
  // system offers no such thing.
  virtual bool RemoveDrive(const std::string& root) {
    static_cast<void>(root);
    return false;
  }
  virtual bool RescanDrives() { return false; }
};

}  // namespace zerdix::platform
