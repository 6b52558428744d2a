// SPDX-License-Identifier: MIT
#include "lowlevel/ProfileFrame.h"

#include <algorithm>
#include <utility>

#include "services/CRijndael.h"
#include "services/DriveAuth.h"

namespace zerdix::lowlevel {
namespace {

constexpr std::size_t kCipherBlockBytes = 16;
constexpr std::size_t kMacBytes = 16;

// Rows 0 and 1 go to the drive's direct buffer with a four-byte header.
bool IsDirectRow(std::size_t row) {
  return row <= 1;
}

// Rows 2-4: the frame is as long as the program, so the header displaces the program's tail.
bool IsProgramLengthRow(std::size_t row) {
  return row >= 2 && row <= 4;
}

void AppendBigEndian16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Pads to a whole number of cipher blocks, enciphers in CBC from the drive's IV and appends the
// CMAC of the enciphered bytes. The MAC goes into the frame only: the drive's own authMac keeps the
// bank MAC that the download's commit carries.
void EncipherFrame(std::vector<std::uint8_t>& frame, const ProfileCipher& cipher) {
  frame.resize((frame.size() + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes, 0);
  services::DriveAuth auth;
  auth.authKey = cipher.key;
  auth.authIv = cipher.iv;
  auth.cipher.SetKey(auth.authKey.data(), auth.authIv.data(), 16, 16);
  std::vector<std::uint8_t> enciphered(frame.size());
  auth.cipher.Encipher(frame.data(), enciphered.data(), frame.size(), services::CRijndael::kCbc);
  std::array<std::uint8_t, kMacBytes> mac{};
  services::AuthMac(auth, enciphered.data(), static_cast<int>(enciphered.size()), mac.data());
  enciphered.insert(enciphered.end(), mac.begin(), mac.end());
  frame = std::move(enciphered);
}

// Chunked segments at offsets 0, chunk, 2 x chunk, ...; the one that reaches the end is 0x7F.
std::vector<ProfileSegment> ChunkSegments(const std::vector<std::uint8_t>& frame,
                                          std::size_t chunkSizeBytes) {
  std::vector<ProfileSegment> segments;
  for (std::size_t offset = 0; offset < frame.size(); offset += chunkSizeBytes) {
    const std::size_t length = std::min(chunkSizeBytes, frame.size() - offset);
    const bool last = offset + length == frame.size();
    const auto begin = frame.begin() + static_cast<std::ptrdiff_t>(offset);
    segments.push_back(
        {.offset = static_cast<std::uint32_t>(offset),
         .control = last ? kLastSegmentControl : std::uint8_t{0},
         .bytes = std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length))});
  }
  return segments;
}

}  // namespace

ProfileFrame BuildEmptyProfileFrame() {
  ProfileFrame frame;
  frame.bytes.assign(kEmptyProfileBytes, 0);
  frame.segments.push_back({.offset = 0, .control = kLastSegmentControl, .bytes = frame.bytes});
  return frame;
}

std::optional<ProfileFrame> BuildProfileFrame(const ProfileFrameRequest& request,
                                              const data::ProfileStore& store) {
  if (request.chunkSizeBytes == 0) {
    return std::nullopt;
  }
  ProfileFrame frame;
  std::vector<std::uint8_t>& bytes = frame.bytes;
  if (!request.externalProfile.empty()) {
    const std::span<const std::uint8_t> program = request.externalProfile;
    if (program.size() > 0xFFFF) {
      return std::nullopt;  // the size field has 16 bits
    }
    bytes.assign(request.keyBytes.begin(), request.keyBytes.end());
    AppendBigEndian16(bytes, program.size());
    bytes.insert(bytes.end(), program.begin(), program.end());
    bytes.resize(bytes.size() + program.size() % 2, 0);
  } else {
    const std::optional<std::size_t> row = FindProfile(store, request.keyBytes);
    if (!row) {
      return std::nullopt;
    }
    const ProfileProgramRef program = ProfileProgram(store, *row);
    if (program.bytes.size() != program.sizeBytes || program.sizeBytes == 0) {
      return std::nullopt;
    }
    const data::ProfileDirectoryEntry entry = store.Entry(*row);
    bytes.assign(entry.keyBytes.begin(), entry.keyBytes.end());
    if (!IsDirectRow(*row)) {
      AppendBigEndian16(bytes, entry.sizeBytes);
    }
    bytes.insert(bytes.end(), program.bytes.begin(), program.bytes.end());
    if (IsProgramLengthRow(*row)) {
      bytes.resize(std::min(bytes.size(), program.sizeBytes));
    } else {
      bytes.resize(bytes.size() + program.sizeBytes % 2, 0);
    }
    frame.directoryRow = row;
  }

  if (request.cipher) {
    EncipherFrame(bytes, *request.cipher);
  }
  if (bytes.size() > kProfileFrameMaxBytes) {
    return std::nullopt;
  }

  if (frame.directoryRow && IsDirectRow(*frame.directoryRow)) {
    frame.segments.push_back({.offset = kDirectProfileOffset, .control = 0, .bytes = bytes});
  } else {
    frame.segments = ChunkSegments(bytes, request.chunkSizeBytes);
  }
  return frame;
}

std::optional<ProfileFrame> BuildProfileFrame(const ProfileFrameRequest& request) {
  return BuildProfileFrame(request, BuiltInProfileStore());
}

}  // namespace zerdix::lowlevel
