#include "dsp/DenormalGuard.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <xmmintrin.h>
#define VELTO_DENORMAL_X86 1
#elif defined(__aarch64__)
#define VELTO_DENORMAL_AARCH64 1
#elif defined(__arm__) && defined(__ARM_FP)
#define VELTO_DENORMAL_ARM32 1
#endif

namespace velto {

namespace {

#if defined(VELTO_DENORMAL_X86)
constexpr uint32_t kMxcsrFlushToZero = 1u << 15;       // FTZ: subnormal results become 0
constexpr uint32_t kMxcsrDenormalsAreZero = 1u << 6;   // DAZ: subnormal operands read as 0
#elif defined(VELTO_DENORMAL_AARCH64)
constexpr uint64_t kFpcrFlushToZero = 1ull << 24;       // FZ: subnormal operands and results are 0

uint64_t readFpcr() {
  uint64_t value;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
  return value;
}

void writeFpcr(uint64_t value) { __asm__ __volatile__("msr fpcr, %0" : : "r"(value)); }
#elif defined(VELTO_DENORMAL_ARM32)
// VFP's FPSCR has AArch64's FZ bit in the same place. NEON arithmetic on
// 32-bit ARM flushes whatever FPSCR says, so with FZ set the VFP (scalar)
// code rounds as the NEON transforms and kernel do, and both as x86 with
// FTZ and DAZ.
constexpr uint32_t kFpscrFlushToZero = 1u << 24;

uint32_t readFpscr() {
  uint32_t value;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value));
  return value;
}

void writeFpscr(uint32_t value) { __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value)); }
#endif

}  // namespace

DenormalGuard::DenormalGuard() {
#if defined(VELTO_DENORMAL_X86)
  const uint32_t state = _mm_getcsr();
  saved_state_ = state;
  _mm_setcsr(state | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
#elif defined(VELTO_DENORMAL_AARCH64)
  saved_state_ = readFpcr();
  writeFpcr(saved_state_ | kFpcrFlushToZero);
#elif defined(VELTO_DENORMAL_ARM32)
  const uint32_t state = readFpscr();
  saved_state_ = state;
  writeFpscr(state | kFpscrFlushToZero);
#endif
}

DenormalGuard::~DenormalGuard() {
#if defined(VELTO_DENORMAL_X86)
  _mm_setcsr(static_cast<uint32_t>(saved_state_));
#elif defined(VELTO_DENORMAL_AARCH64)
  writeFpcr(saved_state_);
#elif defined(VELTO_DENORMAL_ARM32)
  writeFpscr(static_cast<uint32_t>(saved_state_));
#endif
}

}  // namespace velto
