#include "dsp/DenormalGuard.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace velto {
namespace {

// Where the guard can flush (x86, AArch64, 32-bit ARM with VFP).
#if defined(__x86_64__) || defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))
// volatile keeps the compiler from folding the arithmetic at build time.
float subnormalProduct() {
  volatile float small = FLT_MIN;
  volatile float half = 0.5f;
  return small * half;
}

float subnormalOperandTimesOne() {
  volatile float subnormal = FLT_MIN / 4.0f;  // folded by the compiler, outside any guard
  volatile float one = 1.0f;
  return subnormal * one;
}

TEST(DenormalGuard, FlushesSubnormalResultsWhileAlive) {
  EXPECT_GT(subnormalProduct(), 0.0f);
  {
    const DenormalGuard guard;
    EXPECT_EQ(subnormalProduct(), 0.0f);
    EXPECT_EQ(subnormalOperandTimesOne(), 0.0f);
  }
  EXPECT_GT(subnormalProduct(), 0.0f);
  EXPECT_GT(subnormalOperandTimesOne(), 0.0f);
}
#endif

#if defined(__x86_64__)
TEST(DenormalGuard, RestoresTheThreadsControlWordExactly) {
  const unsigned original = _mm_getcsr();
  const unsigned kStates[] = {original, (original & ~_MM_ROUND_MASK) | _MM_ROUND_UP, original | 0x8040u};
  for (unsigned state : kStates) {
    _mm_setcsr(state);
    {
      const DenormalGuard outer;
      {
        const DenormalGuard inner;
      }
      EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);  // the inner guard restored the outer's state
    }
    const unsigned after = _mm_getcsr();
    _mm_setcsr(original);
    EXPECT_EQ(after & ~0x3Fu, state & ~0x3Fu);  // sticky exception flags aside
  }
}
#endif

#if defined(__arm__) && defined(__ARM_FP)
uint32_t fpscr() {
  uint32_t value;
  __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value));
  return value;
}
void setFpscr(uint32_t value) { __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value)); }

// FPSCR's FZ (bit 24) while alive, and the host's rounding mode (bits 22
// and 23) as it was after: the state is the host thread's, not ours.
TEST(DenormalGuard, RestoresFpscrExactlyOn32BitArm) {
  constexpr uint32_t kFlushToZero = 1u << 24, kRoundUp = 1u << 22, kControl = 0x07ff9f00u;
  const uint32_t original = fpscr();
  for (uint32_t state : {original & ~kFlushToZero, (original & ~kFlushToZero) | kRoundUp}) {
    setFpscr(state);
    {
      const DenormalGuard guard;
      EXPECT_EQ(fpscr() & kFlushToZero, kFlushToZero);
    }
    const uint32_t after = fpscr();
    setFpscr(original);
    EXPECT_EQ(after & kControl, state & kControl);  // control bits: exception flags and NZCV aside
  }
}
#endif

}  // namespace
}  // namespace velto
