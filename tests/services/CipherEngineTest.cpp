// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "services/AES.h"
#include "services/CRijndael.h"
#include "services/CipherEngine.h"
#include "tests/services/CipherTestSupport.h"

namespace zerdix::services {
namespace {

using test::EngineScope;
using Bytes = std::vector<std::uint8_t>;

// Each byte is drawn uniformly from 0 to 255 by the caller's generator, so a fixed seed gives the
// same bytes on every run; a count of 0 gives an empty vector.
Bytes RandomBytes(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

// Inside the scope, forcing the portable engine must make it the active one. Once the scope's
// destructor runs, the choice must fall back to the automatic one.
TEST(CipherEngineTest, ForcingPortableIsHonouredAndUndone) {
  {
    EngineScope scope(CipherEngine::kPortable);
    EXPECT_EQ(ActiveCipherEngine(), CipherEngine::kPortable);
  }
  // The automatic choice is AES-NI exactly when AesNiSupported() reports the instructions, and
  // portable otherwise.
  EXPECT_EQ(ActiveCipherEngine(),
            AesNiSupported() ? CipherEngine::kAesNi : CipherEngine::kPortable);
}

// The accelerated engine must give the portable engine's bytes for any key, length and content.
TEST(CipherEngineTest, EnginesAgreeOnRandomInputs) {
  // Without the instructions, forcing kAesNi would leave the portable engine active, and the test
  // would only compare the portable engine with itself.
  if (!AesNiSupported()) GTEST_SKIP() << "no AES instructions on this processor";
  // With a fixed seed a failing round reproduces, and SCOPED_TRACE names the round.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> smallSize(0, 300);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const Bytes key = RandomBytes(random, 16);
    // Mostly short messages (every CMAC padding case), sometimes a whole bank.
    const std::size_t size = round % 20 == 0 ? 65536 + smallSize(random) : smallSize(random);
    // The buffer is DecipheredSpan(size) bytes long, and the whole vector is compared at the end,
    // so bytes past size must agree as well.
    const Bytes message = RandomBytes(random, AES::DecipheredSpan(size));

    std::array<std::uint8_t, 16> macPortable{};
    std::array<std::uint8_t, 16> macAesNi{};
    // Each engine gets its own copy because DecipherInPlace overwrites the buffer it is given.
    Bytes imagePortable = message;
    Bytes imageAesNi = message;
    const auto aes = std::make_unique<AES>();
    {
      EngineScope scope(CipherEngine::kPortable);
      // ComputeCmac takes an int length, and every size drawn here fits in one.
      CRijndael::ComputeCmac(key.data(), message.data(), static_cast<int>(size),
                             macPortable.data());
      aes->DecipherInPlace(imagePortable.data(), key.data(), size);
    }
    {
      EngineScope scope(CipherEngine::kAesNi);
      // This is an ASSERT so that a round stops rather than quietly comparing the portable engine
      // with itself.
      ASSERT_TRUE(scope.Available());
      CRijndael::ComputeCmac(key.data(), message.data(), static_cast<int>(size), macAesNi.data());
      aes->DecipherInPlace(imageAesNi.data(), key.data(), size);
    }
    EXPECT_EQ(macAesNi, macPortable);
    EXPECT_EQ(imageAesNi, imagePortable);
  }
}

}  // namespace
}  // namespace zerdix::services
