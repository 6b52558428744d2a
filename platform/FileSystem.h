// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zerdix::platform {

// A text file opened for appending. Each WriteLine is one write of the whole line followed by a
// flush, and lines from several threads never interleave within a line.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // False when the line could not be written.
  virtual bool WriteLine(std::string_view line) = 0;
};

// The file seam: the few file operations the program makes. Paths are the program's own (a bare
// name lies in the current directory).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` for appending, creating it; nullptr when it cannot be opened.
  [[nodiscard]] virtual std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) = 0;
  [[nodiscard]] virtual bool Exists(const std::string& path) = 0;
  // Removes a file; true when it is gone afterwards.
  virtual bool Remove(const std::string& path) = 0;
  // The whole file, or nullopt when it cannot be read or is longer than `maxBytes`.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path,
                                                                         std::size_t maxBytes) = 0;
  // Creates or replaces `path` with `bytes`; a reader never sees a half-written file. The bytes go
  // to a new file created exclusively beside it (never through a link, never a name used before),
  // then renamed over it; false, with nothing changed, when `path` is anything but a regular file
  // (a link, FIFO, device or folder) or the write fails.
  [[nodiscard]] virtual bool WriteAll(const std::string& path,
                                      std::span<const std::uint8_t> bytes) = 0;
  // Joins a folder and a file name with the system's separator.
  [[nodiscard]] virtual std::string Join(const std::string& folder, const std::string& name) = 0;
};

// The machine's own files, through the C++ library.
class RealFileSystem final : public FileSystem {
 public:
  std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Remove(const std::string& path) override;
  std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path,
                                                   std::size_t maxBytes) override;
  bool WriteAll(const std::string& path, std::span<const std::uint8_t> bytes) override;
  std::string Join(const std::string& folder, const std::string& name) override;
};

}  // namespace zerdix::platform
