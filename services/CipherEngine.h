// SPDX-License-Identifier: MIT
#pragma once

namespace zerdix::services {

// Which AES-128 implementation the bulk operations (AES::DecipherInPlace, CRijndael::ComputeCmac)
// run on. Both give identical results; the choice is only about speed.
enum class CipherEngine {
  kPortable,  // table-driven, any processor
  kAesNi,     // x86 AES instructions, chosen when the processor has them
};

// True when this build has the AES-NI kernels and the processor reports the AES instructions.
[[nodiscard]] bool AesNiSupported();

// The engine in use now: AES-NI when supported and not forced off.
[[nodiscard]] CipherEngine ActiveCipherEngine();

// Forces the portable engine (true) or returns to the automatic choice (false). For tests and
// benchmarks that compare the two; safe to call from any thread.
void ForcePortableCipherEngine(bool force);

}  // namespace zerdix::services
