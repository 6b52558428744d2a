// SPDX-License-Identifier: MIT
#include "tools/pack/AtomicFile.h"

#include <fstream>
#include <random>
#include <system_error>

namespace zerdix::tools {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                       std::string& error,
                                                       std::uintmax_t maxBytes) {
  // Uses the error_code overload so that no exception is thrown. A missing path and a path whose
  // status cannot be queried both report "cannot open".
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (code || !std::filesystem::exists(status)) {
    error = "cannot open \"" + path.string() + "\"";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "\"" + path.string() + "\" is not a regular file";
    return std::nullopt;
  }
  // The size is taken before opening, so a file over maxBytes is refused before any buffer is
  // allocated.
  const std::uintmax_t length = std::filesystem::file_size(path, code);
  if (code) {
    error = "cannot read \"" + path.string() + "\"";
    return std::nullopt;
  }
  if (length > maxBytes) {
    error = "\"" + path.string() + "\" has " + std::to_string(length) + " bytes; at most " +
            std::to_string(maxBytes) + " are read";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open \"" + path.string() + "\"";
    return std::nullopt;
  }
  const auto size = static_cast<std::streamsize>(length);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // A short read fails `read` itself. peek() != EOF catches a file that holds more bytes than
  // file_size reported, such as one that grew after the size was taken.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size) || file.peek() != EOF) {
    error = "cannot read \"" + path.string() + "\"";
    return std::nullopt;
  }
  return bytes;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::optional<std::filesystem::perms> permissions, std::string& error) {
  std::random_device random;
  std::filesystem::path temporary = path;
  // The temporary file sits beside `path` with a random suffix, so two runs writing the same
  // target are unlikely to share a temporary name.
  temporary += ".tmp-" + std::to_string(random());
  bool written = false;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (file) {
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      // Closing before testing the stream makes a failure to flush the last bytes count as a
      // failed write.
      file.close();
      written = static_cast<bool>(file);
    }
  }
  std::error_code code;
  // Permissions are set on the temporary file, so `path` only ever appears with them already in
  // place.
  if (written && permissions) {
    std::filesystem::permissions(temporary, *permissions, code);
    written = !code;
  }
  if (written) {
    std::filesystem::rename(temporary, path, code);
    written = !code;
  }
  if (!written) {
    // Removal is best effort and its error is ignored. The message names the target path, not the
    // temporary file.
    std::filesystem::remove(temporary, code);
    error = "cannot write \"" + path.string() + "\"";
    return false;
  }
  return true;
}

}  // namespace zerdix::tools
