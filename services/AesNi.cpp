// SPDX-License-Identifier: MIT
#include "services/AesNi.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Only x86 builds with GCC or Clang get these kernels; every other build takes the aborting
// definitions further down.
#define ZERDIX_HAVE_AESNI 1
#include <immintrin.h>
#include <wmmintrin.h>
#else
#include <cstdlib>
#endif

namespace zerdix::services::aesni {

#ifdef ZERDIX_HAVE_AESNI

namespace {
constexpr int kRounds = 10;
// Blocks in flight at once: AESDEC has a latency of several cycles but a throughput of one or two
// per cycle, so independent ECB blocks are interleaved.
constexpr std::size_t kLanes = 8;

// Unaligned loads and stores, so neither the data nor the keys need 16-byte alignment. The target
// attribute lets these functions use AES-NI without enabling it for the whole build, so callers
// must confirm processor support first.
__attribute__((target("aes,sse4.1"))) inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
__attribute__((target("aes,sse4.1"))) inline void Store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
}  // namespace

// The round keys arrive as 11 consecutive 16-byte encryption keys, round 0 first. dec[0] is the
// last encryption key and dec[10] is the original key. The inner keys pass through AESIMC so that
// AESDEC can use them directly.
__attribute__((target("aes,sse4.1"))) void DecipherEcb(const std::uint8_t* encRoundKeys,
                                                       std::uint8_t* data, std::size_t blocks) {
  // The equivalent inverse cipher (FIPS-197 5.3.5): decryption keys in reverse order, the inner
  // ones passed through InvMixColumns (AESIMC).
  __m128i dec[kRounds + 1];
  dec[0] = Load(encRoundKeys + 16 * kRounds);
  for (int r = 1; r < kRounds; ++r)
    dec[r] = _mm_aesimc_si128(Load(encRoundKeys + 16 * (kRounds - r)));
  dec[kRounds] = Load(encRoundKeys);

  std::size_t i = 0;
  // Blocks are taken in batches of eight, then one at a time: 19 blocks run as two batches (16
  // blocks) and then three single blocks.
  for (; i + kLanes <= blocks; i += kLanes) {
    std::uint8_t* p = data + 16 * i;
    // Fully unrolled so the eight states stay in registers.
    __m128i x0 = _mm_xor_si128(Load(p), dec[0]);
    __m128i x1 = _mm_xor_si128(Load(p + 16), dec[0]);
    __m128i x2 = _mm_xor_si128(Load(p + 32), dec[0]);
    __m128i x3 = _mm_xor_si128(Load(p + 48), dec[0]);
    __m128i x4 = _mm_xor_si128(Load(p + 64), dec[0]);
    __m128i x5 = _mm_xor_si128(Load(p + 80), dec[0]);
    __m128i x6 = _mm_xor_si128(Load(p + 96), dec[0]);
    __m128i x7 = _mm_xor_si128(Load(p + 112), dec[0]);
#pragma GCC unroll 9
    // Rounds 1 to 9 use AESDEC. The final AESDECLAST with dec[10] skips InvMixColumns.
    for (int r = 1; r < kRounds; ++r) {
      const __m128i k = dec[r];
      x0 = _mm_aesdec_si128(x0, k);
      x1 = _mm_aesdec_si128(x1, k);
      x2 = _mm_aesdec_si128(x2, k);
      x3 = _mm_aesdec_si128(x3, k);
      x4 = _mm_aesdec_si128(x4, k);
      x5 = _mm_aesdec_si128(x5, k);
      x6 = _mm_aesdec_si128(x6, k);
      x7 = _mm_aesdec_si128(x7, k);
    }
    const __m128i k = dec[kRounds];
    Store(p, _mm_aesdeclast_si128(x0, k));
    Store(p + 16, _mm_aesdeclast_si128(x1, k));
    Store(p + 32, _mm_aesdeclast_si128(x2, k));
    Store(p + 48, _mm_aesdeclast_si128(x3, k));
    Store(p + 64, _mm_aesdeclast_si128(x4, k));
    Store(p + 80, _mm_aesdeclast_si128(x5, k));
    Store(p + 96, _mm_aesdeclast_si128(x6, k));
    Store(p + 112, _mm_aesdeclast_si128(x7, k));
  }
  for (; i < blocks; ++i) {
    std::uint8_t* p = data + 16 * i;
    __m128i x = _mm_xor_si128(Load(p), dec[0]);
    for (int r = 1; r < kRounds; ++r) x = _mm_aesdec_si128(x, dec[r]);
    Store(p, _mm_aesdeclast_si128(x, dec[kRounds]));
  }
}

// A CBC-MAC step over whole blocks using the encryption keys. state carries the running value in
// and out; each block is XORed into it and then AES-128 encrypted. With blocks = 0 the state is
// unchanged, so a message can be fed in pieces by passing the same state again.
__attribute__((target("aes,sse4.1"))) void CbcMac(const std::uint8_t* encRoundKeys,
                                                  const std::uint8_t* message, std::size_t blocks,
                                                  std::uint8_t* state) {
  __m128i key[kRounds + 1];
  for (int r = 0; r <= kRounds; ++r) key[r] = Load(encRoundKeys + 16 * r);
  __m128i x = Load(state);
  for (std::size_t i = 0; i < blocks; ++i) {
    x = _mm_xor_si128(x, Load(message + 16 * i));
    x = _mm_xor_si128(x, key[0]);
    for (int r = 1; r < kRounds; ++r) x = _mm_aesenc_si128(x, key[r]);
    x = _mm_aesenclast_si128(x, key[kRounds]);
  }
  Store(state, x);
}

#else

// Builds without the x86 kernels never select them (AesNiSupported() is false).
void DecipherEcb(const std::uint8_t*, std::uint8_t*, std::size_t) {
  // Reaching either fallback ends the process at once.
  std::abort();
}
void CbcMac(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*) {
  std::abort();
}

#endif

}  // namespace zerdix::services::aesni
