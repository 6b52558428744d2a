// SPDX-License-Identifier: MIT
#include "lowlevel/FlashProfiles.h"

namespace zerdix::lowlevel {

// The store is a function-local static, built on first use and then shared by every caller,
// including the two overloads below that take no store.
const data::ProfileStore& BuiltInProfileStore() {
  static const data::ProfileStore store;
  return store;
}

// Rows are scanned in order, so when keys repeat the lowest row wins. An invalid store finds
// nothing instead of matching against its rows.
std::optional<std::size_t> FindProfile(const data::ProfileStore& store, const ProfileKey& key) {
  if (!store.Valid()) {
    return std::nullopt;
  }
  for (std::size_t row = 0; row < data::kProfileDirectoryRows; ++row) {
    if (store.Entry(row).keyBytes == key) {
      return row;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> FindProfile(const ProfileKey& key) {
  return FindProfile(BuiltInProfileStore(), key);
}

ProfileProgramRef ProfileProgram(const data::ProfileStore& store, std::size_t row) {
  ProfileProgramRef program;
  if (!store.Valid() || row >= data::kProfileDirectoryRows) {
    return program;
  }
  // The offset grows by the previous row's size each time the group changes. Example: groups
  // 0,0,1,1,2 with sizes 10,10,20,20,5 give row 2 an offset of 10 and row 4 an offset of 10 + 20 =
  // 30.
  for (std::size_t i = 1; i <= row; ++i) {
    const data::ProfileDirectoryEntry previous = store.Entry(i - 1);
    if (store.Entry(i).group != previous.group) {
      program.offset += previous.sizeBytes;
    }
  }
  program.sizeBytes = store.Entry(row).sizeBytes;
  // A substituted store whose directory promises more than it holds yields no program rather than
  // bytes from past its end.
  const std::span<const std::uint8_t> programs = store.Programs();
  // The check compares the remaining space and never adds offset and size, so a huge size cannot
  // wrap. Offset and sizeBytes are returned even when bytes stays empty.
  if (program.offset <= programs.size() && programs.size() - program.offset >= program.sizeBytes) {
    program.bytes = programs.subspan(program.offset, program.sizeBytes);
  }
  return program;
}

ProfileProgramRef ProfileProgram(std::size_t row) {
  return ProfileProgram(BuiltInProfileStore(), row);
}

}  // namespace zerdix::lowlevel
