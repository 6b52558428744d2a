// SPDX-License-Identifier: MIT
#include "tools/pack/AtomicFile.h"

#include <fstream>
#include <random>
#include <system_error>

namespace zerdix::tools {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                       std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open \"" + path.string() + "\"";
    return std::nullopt;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size < 0 ? 0 : size));
  if (size < 0 ||
      !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    error = "cannot read \"" + path.string() + "\"";
    return std::nullopt;
  }
  return bytes;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::optional<std::filesystem::perms> permissions, std::string& error) {
  std::random_device random;
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(random());
  bool written = false;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (file) {
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      file.close();
      written = static_cast<bool>(file);
    }
  }
  std::error_code code;
  if (written && permissions) {
    std::filesystem::permissions(temporary, *permissions, code);
    written = !code;
  }
  if (written) {
    std::filesystem::rename(temporary, path, code);
    written = !code;
  }
  if (!written) {
    std::filesystem::remove(temporary, code);
    error = "cannot write \"" + path.string() + "\"";
    return false;
  }
  return true;
}

}  // namespace zerdix::tools
