// SPDX-License-Identifier: MIT
// Throughput of image deciphering (4 MiB, the whole image area) and of the bank MAC (64 KiB),
// ours against OpenSSL. After the runs it prints our throughput as a fraction of OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/AES.h"
#include "services/CRijndael.h"
#include "services/CipherEngine.h"

namespace {

using zerdix::services::AES;
using zerdix::services::CipherEngine;
using zerdix::services::CRijndael;
using zerdix::services::ForcePortableCipherEngine;

// Each benchmark handles 4 << 20 = 4,194,304 bytes of image, the whole 4 MiB image area, and the
// MAC benchmarks 64 << 10 = 65,536 bytes of bank.
constexpr std::size_t kImageBytes = std::size_t{4} << 20;
constexpr std::size_t kBankBytes = std::size_t{64} << 10;
constexpr std::array<std::uint8_t, 16> kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// Fills a buffer with bytes that vary, low byte of i * 131 + 7: i = 0 gives 7, i = 1 gives 138, i
// = 2 gives 269 mod 256 = 13.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

// Sets the engine for one benchmark and restores the automatic choice after it.
class EngineChoice {
 public:
  // Only kPortable forces the portable engine; any other engine leaves the automatic choice in
  // place.
  explicit EngineChoice(CipherEngine engine) {
    ForcePortableCipherEngine(engine == CipherEngine::kPortable);
  }
  // Restoring here keeps one benchmark's forced engine from reaching the next benchmark or the
  // engine line printed in main.
  ~EngineChoice() { ForcePortableCipherEngine(false); }
  EngineChoice(const EngineChoice&) = delete;
  EngineChoice& operator=(const EngineChoice&) = delete;
};

void DecipherImage(benchmark::State& state, CipherEngine engine) {
  const EngineChoice choice(engine);
  // DecipherInPlace touches one block past a whole-block image.
  std::vector<std::uint8_t> image = Pattern(AES::DecipheredSpan(kImageBytes));
  const auto aes = std::make_unique<AES>();
  // Each pass deciphers the previous pass's output, because the content does not matter to
  // throughput. DoNotOptimize and ClobberMemory keep the writes from being dropped.
  for (auto _ : state) {
    aes->DecipherInPlace(image.data(), kKey.data(), kImageBytes);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  // Only kImageBytes counts as processed, not the extra block of the buffer.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BM_DecipherImage_Zerdix(benchmark::State& state) {
  DecipherImage(state, zerdix::services::ActiveCipherEngine());
}
void BM_DecipherImage_ZerdixPortable(benchmark::State& state) {
  DecipherImage(state, CipherEngine::kPortable);
}

void BM_DecipherImage_OpenSsl(benchmark::State& state) {
  std::vector<std::uint8_t> image = Pattern(kImageBytes);
  // Leaves one AES block of room past the input for EVP_DecryptUpdate's output.
  std::vector<std::uint8_t> out(kImageBytes + 16);
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  for (auto _ : state) {
    int written = 0;
    // The context is initialised and keyed in every pass, matching DecipherInPlace, which takes
    // the key on each call. Padding is off because the input is whole blocks and
    // EVP_DecryptFinal_ex is never called.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, kKey.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out.data(), &written, image.data(),
                          static_cast<int>(image.size())) != 1) {
      // A failure ends the loop, so no bogus rate is reported for OpenSSL.
      state.SkipWithError("OpenSSL ECB failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

void BankMac(benchmark::State& state, CipherEngine engine) {
  const EngineChoice choice(engine);
  const std::vector<std::uint8_t> bank = Pattern(kBankBytes);
  std::array<std::uint8_t, 16> mac{};
  for (auto _ : state) {
    CRijndael::ComputeCmac(kKey.data(), bank.data(), static_cast<int>(bank.size()), mac.data());
    benchmark::DoNotOptimize(mac.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBankBytes));
}

void BM_BankMac_Zerdix(benchmark::State& state) {
  BankMac(state, zerdix::services::ActiveCipherEngine());
}
void BM_BankMac_ZerdixPortable(benchmark::State& state) {
  BankMac(state, CipherEngine::kPortable);
}

void BM_BankMac_OpenSsl(benchmark::State& state) {
  const std::vector<std::uint8_t> bank = Pattern(kBankBytes);
  std::array<std::uint8_t, 16> mac{};
  // If the CMAC fetch fails, the context stays null and the first pass takes the error branch.
  const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> cmac(
      EVP_MAC_fetch(nullptr, "CMAC", nullptr), EVP_MAC_free);
  const std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(
      cmac ? EVP_MAC_CTX_new(cmac.get()) : nullptr, EVP_MAC_CTX_free);
  // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
  char cipherName[] = "AES-128-CBC";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
      OSSL_PARAM_construct_end()};
  for (auto _ : state) {
    std::size_t written = 0;
    // Keyed for every MAC, as ComputeCmac is.
    if (!ctx || EVP_MAC_init(ctx.get(), kKey.data(), kKey.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), bank.data(), bank.size()) != 1 ||
        EVP_MAC_final(ctx.get(), mac.data(), &written, mac.size()) != 1) {
      state.SkipWithError("OpenSSL CMAC failed");
      break;
    }
    benchmark::DoNotOptimize(mac.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBankBytes));
}

// Image runs report in milliseconds and MAC runs in microseconds, matching their sizes.
BENCHMARK(BM_DecipherImage_Zerdix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecipherImage_ZerdixPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecipherImage_OpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BankMac_Zerdix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BankMac_ZerdixPortable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BankMac_OpenSsl)->Unit(benchmark::kMicrosecond);

// The console output plus the bytes per second of every run, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records bytes_per_second only for iteration runs, skipping aggregates such as means under
  // repetitions. A later run with the same name overwrites the earlier one. Console output is
  // unchanged.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && found != run.counters.end()) {
        bytesPerSecond_[run.benchmark_name()] = found->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints nothing when either benchmark has no recorded rate, for example when filtered out, or
  // when OpenSSL's rate is not positive. A ratio above 1 means ours is faster: 2000 MB/s against
  // 1000 MB/s prints 2.00.
  void PrintRatio(const char* what, const std::string& ours, const std::string& openSsl) const {
    const auto a = bytesPerSecond_.find(ours);
    const auto b = bytesPerSecond_.find(openSsl);
    if (a == bytesPerSecond_.end() || b == bytesPerSecond_.end() || b->second <= 0) return;
    std::printf("%-40s %8.1f MB/s vs OpenSSL %8.1f MB/s: ours = %.2f x OpenSSL\n", what,
                a->second / 1e6, b->second / 1e6, a->second / b->second);
  }

 private:
  std::map<std::string, double> bytesPerSecond_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Leftover arguments that the library did not consume end the program with exit code 1 before
  // any run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed after the runs, when every EngineChoice has restored the automatic choice. Any engine
  // other than kAesNi is labelled portable.
  std::printf(
      "\nEngine in use: %s\n",
      zerdix::services::ActiveCipherEngine() == CipherEngine::kAesNi ? "AES-NI" : "portable");
  // The names must match the functions registered with BENCHMARK; a mismatch silently drops the
  // ratio line.
  reporter.PrintRatio("Image deciphering 4 MiB", "BM_DecipherImage_Zerdix",
                      "BM_DecipherImage_OpenSsl");
  reporter.PrintRatio("Image deciphering 4 MiB (portable)", "BM_DecipherImage_ZerdixPortable",
                      "BM_DecipherImage_OpenSsl");
  reporter.PrintRatio("Bank CMAC 64 KiB", "BM_BankMac_Zerdix", "BM_BankMac_OpenSsl");
  reporter.PrintRatio("Bank CMAC 64 KiB (portable)", "BM_BankMac_ZerdixPortable",
                      "BM_BankMac_OpenSsl");
  benchmark::Shutdown();
  return 0;
}
