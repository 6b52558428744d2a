// SPDX-License-Identifier: MIT
// The chunked vendor downloads: F2 (drives whose flash chip cannot be identified), NARV (the
// affiliated brand) and the legacy model's download.
#include <algorithm>

#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "device/AtapiDevice.h"
#include "device/download/DownloadProtocols.h"

namespace zerdix::device {

namespace {

namespace dl = data::download;
namespace img = data::image;

std::uint16_t LittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

bool AtapiDevice::DownloadF2(std::span<const std::uint8_t> image) {
  return ChunkedDownload(*this).RunF2(image);
}

bool AtapiDevice::DownloadNarv(std::span<const std::uint8_t> image) {
  return ChunkedDownload(*this).RunNarv(image);
}

bool AtapiDevice::DownloadLegacy(std::span<const std::uint8_t> image) {
  return ChunkedDownload(*this).RunLegacy(image);
}

bool ChunkedDownload::RunF2(std::span<const std::uint8_t> image) {
  AtapiDevice& d = drive_;
  const std::string_view revision = FieldText(d.CurrentIdentification().revision);
  if (revision.empty() || revision.front() != dl::kBootRevisionLead) {
    if (!commands_.F2Begin()) return false;
  }
  if (d.OutBuffer().size() < dl::kF2ChunkBytes + dl::kF2SumBytes) return false;

  // The drive takes whole chunks only: an image with a tail is refused before anything is sent,
  // never sent without its tail.
  if (image.empty() || image.size() % dl::kF2ChunkBytes != 0) return false;
  const std::size_t chunks = image.size() / dl::kF2ChunkBytes;
  bool passSent = false;
  for (int pass = 0; pass < dl::kF2Passes && !passSent; ++pass) {
    passSent = true;
    for (std::size_t j = 0; j < chunks; ++j) {
      const auto chunk = image.subspan(j * dl::kF2ChunkBytes, dl::kF2ChunkBytes);
      std::fill_n(d.OutBuffer().begin(), dl::kF2ChunkBytes, 0);
      std::copy(chunk.begin(), chunk.end(), d.OutBuffer().begin());
      if (!commands_.F2WriteChunk(static_cast<std::uint32_t>(j * dl::kF2ChunkBytes), dl::kF2ChunkBytes)) {
        passSent = false;  // the next pass starts again from the first chunk
        break;
      }
    }
  }
  if (!passSent) return false;
  return commands_.F2Finish(static_cast<std::uint32_t>(image.size()));
}

bool ChunkedDownload::RunNarv(std::span<const std::uint8_t> image) {
  AtapiDevice& d = drive_;
  const std::size_t overhead = img::kNarvHeaderSize + img::kNarvTrailerSize;
  if (image.size() < overhead) return false;
  const auto payload = image.subspan(img::kNarvHeaderSize, image.size() - overhead);
  // The chunk sums cover the payload exactly, so a tail cannot be padded: a payload that is not a
  // whole number of chunks is refused before anything is sent.
  if (payload.size() % img::kNarvChunkSize != 0) return false;
  const std::size_t chunks = payload.size() / img::kNarvChunkSize;
  // The chunk index and count travel in one byte each, and a payload without one whole chunk would
  // send nothing: such images are refused rather than sent with a wrapped count or not at all.
  if (chunks == 0 || chunks > dl::kMaxChunkCount) return false;

  const std::uint16_t byteSum = img::NarvByteSum(payload);
  const std::uint16_t rotatingSum = img::NarvRotatingSum(payload);
  const std::size_t trailer = image.size() - img::kNarvTrailerSize;
  if (byteSum != LittleEndian16(image, trailer) ||
      rotatingSum != LittleEndian16(image, trailer + 2)) {
    return false;
  }

  if (!d.Inquiry(0, 0, 0, dl::kNarvInquiryBytes, 0)) return false;
  if (!commands_.NarvEnter()) return false;
  const auto count = static_cast<std::uint8_t>(chunks);
  for (std::size_t k = 0; k < chunks; ++k) {
    const auto chunk = payload.subspan(k * img::kNarvChunkSize, img::kNarvChunkSize);
    std::copy(chunk.begin(), chunk.end(), d.OutBuffer().begin());
    if (!commands_.NarvWriteChunk(byteSum, rotatingSum, static_cast<std::uint8_t>(k), count)) return false;
  }
  return true;
}

bool ChunkedDownload::RunLegacy(std::span<const std::uint8_t> image) {
  AtapiDevice& d = drive_;
  if (image.size() < img::kLegacyTrailerSize) return false;
  const auto tail = image.last(img::kLegacyTrailerSize);
  const bool printable = std::all_of(tail.begin(), tail.end(), [](std::uint8_t byte) {
    return byte >= img::kLegacyTrailerLowest && byte <= img::kLegacyTrailerHighest;
  });
  if (!printable) return false;
  const std::size_t chunks = (image.size() + img::kLegacyChunkSize - 1) / img::kLegacyChunkSize;
  // The chunk count is held in 8 bits: a longer image is refused before anything is sent.
  if (chunks > dl::kMaxChunkCount) return false;

  if (!commands_.LegacyQuery()) return false;
  const std::uint32_t checksum = img::LongWordSum(image);
  for (std::size_t k = 0; k < chunks; ++k) {
    const auto chunk =
        image.subspan(k * img::kLegacyChunkSize,
                      std::min(img::kLegacyChunkSize, image.size() - k * img::kLegacyChunkSize));
    // A short last chunk goes out padded with zeros, never with the previous chunk's bytes.
    std::fill_n(d.OutBuffer().begin(), img::kLegacyChunkSize, 0);
    std::copy(chunk.begin(), chunk.end(), d.OutBuffer().begin());
    std::uint8_t position = dl::kLegacyMiddleChunk;
    if (k == 0) {
      position = dl::kLegacyFirstChunk;
    } else if (k + 1 == chunks) {
      position = dl::kLegacyLastChunk;
    }
    if (!commands_.LegacyWriteChunk(checksum, position)) return false;
  }
  return true;
}

}  // namespace zerdix::device
