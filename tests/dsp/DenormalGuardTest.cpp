#include "dsp/DenormalGuard.h"

#include <gtest/gtest.h>

#include <cfloat>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace velto {
namespace {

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

#if defined(__x86_64__) || defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))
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

}  // namespace
}  // namespace velto
