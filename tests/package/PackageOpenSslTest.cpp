// SPDX-License-Identifier: MIT
// Cross-checks against OpenSSL: the packer's encipherment of the image area, and zerdix-pack's
// SHA-256.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

#include "PackageTestSupport.h"
#include "data/ImageScramble.h"
#include "data/PackageKey.h"
#include "services/Sha256.h"

namespace zerdix::data::package {
namespace {

// Encrypts plain with AES-128-ECB through OpenSSL's EVP interface; padding is off so the output is
// exactly as long as the input, which must be a whole number of 16-byte blocks.
std::vector<std::uint8_t> OpenSslEcb(std::span<const std::uint8_t, 16> key,
                                     const std::vector<std::uint8_t>& plain) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<std::uint8_t> out(plain.size());
  int written = 0;
  EXPECT_EQ(EVP_EncryptUpdate(context, out.data(), &written, plain.data(),
                              static_cast<int>(plain.size())),
            1);
  EXPECT_EQ(static_cast<std::size_t>(written), plain.size());
  EVP_CIPHER_CTX_free(context);
  return out;
}

TEST(PackageOpenSsl, ImageAreaIsAesEcbOfTheScrambledImagesAndNothingElse) {
  PackageContents contents = testing::SampleContents();
  contents.images[0].bytes = testing::RandomBytes(70000, 11);
  contents.images.push_back(contents.images[0]);
  contents.images[1].bytes = testing::RandomBytes(4096, 12);
  contents.images[1].start = 200000;
  contents.images[1].marker10 = ' ';  // not scrambled
  // The first image, at start 0, is scrambled; the second, at 200000, has a blank marker and is
  // enciphered as is. Each expected image is its bytes zero-padded to CipherSpan, scrambled with
  // its own block and revision-derived byte where marked, then enciphered under the key built from
  // the key material.
  const auto block = testing::WriteBlock(contents);
  const auto key = BuildImageKey(contents.keyMaterial);

  // Marks the bytes each image's cipher span occupies; every other byte of the area must stay
  // zero.
  std::vector<bool> covered(kImageArea.size, false);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const PackageImage& image = contents.images[i];
    const std::size_t start = i == 0 ? 0 : 200000;
    std::vector<std::uint8_t> plain(CipherSpan(image.bytes.size()), 0);
    std::copy(image.bytes.begin(), image.bytes.end(), plain.begin());
    if (image.marker10 == kScrambledMarker) {
      const std::vector<std::uint8_t> revision(image.newRevision.begin(), image.newRevision.end());
      scramble::ApplyScramble(std::span<std::uint8_t>(plain).first(image.bytes.size()),
                              contents.scrambleBlocks[i], scramble::ScrambleByte(revision));
    }
    const auto expected = OpenSslEcb(key, plain);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           block.begin() + static_cast<std::ptrdiff_t>(kImageArea.offset + start)));
    std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(start), plain.size(), true);
  }
  for (std::size_t i = 0; i < kImageArea.size; ++i) {
    if (!covered[i]) {
      ASSERT_EQ(block[kImageArea.offset + i], 0) << "written outside the images at " << i;
    }
  }
}

TEST(PackageOpenSsl, Sha256MatchesOpenSsl) {
  // Sizes straddle SHA-256 padding edges: 55 bytes plus the 0x80 byte and 8-byte length just fill
  // one 64-byte block while 56 spill into a second, 119 and 120 do the same for two blocks, and
  // 1048579 spans many blocks with a partial tail.
  for (const std::size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 1048576 + 3}) {
    SCOPED_TRACE(size);
    const auto data = testing::RandomBytes(size, static_cast<std::uint32_t>(size));
    std::array<std::uint8_t, 32> expected{};
    SHA256(data.data(), data.size(), expected.data());
    EXPECT_EQ(services::Sha256(data), expected);
  }
}

}  // namespace
}  // namespace zerdix::data::package
