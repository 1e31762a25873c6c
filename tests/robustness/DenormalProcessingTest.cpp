// Command 7 runs with flush-to-zero: whatever the stages compute, no
// subnormal value reaches the host, and the host's own state is untouched
// (NonFiniteInputTest checks the latter).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/SpatialAudioProcessor.h"
#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::CallbackDriver;
using test::Xorshift;

// Where the module can flush (DenormalGuard: x86, AArch64, 32-bit ARM with
// VFP); elsewhere it leaves subnormals alone.
#if defined(__x86_64__) || defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))
int countSubnormals(const std::vector<float>& x) {
  int n = 0;
  for (float v : x) n += std::fpclassify(v) == FP_SUBNORMAL;
  return n;
}

// Noise just above the smallest normal float: every product with a gain
// below one lands in the subnormal range unless it is flushed.
std::vector<float> tinyBlock(Xorshift& rng) {
  std::vector<float> block(VELTO_BLOCK_FRAMES);
  for (float& v : block) v = 8.0f * FLT_MIN * rng.bipolar();
  return block;
}

TEST(DenormalProcessing, NoSubnormalReachesTheHost) {
  const CallbackDriver driver(&ModuleCallback);
  void* h = driver.create();
  ASSERT_NE(h, nullptr);
  driver.setFlag(h, VELTO_FLAG_REVERB, true);
  driver.setReverbGain(h, 0.5f);
  SpatialAudioProcessor unguarded;  // the same pipeline called without the guard
  unguarded.setFlag(VELTO_FLAG_REVERB, true);
  unguarded.setReverbGain(0.5f);

  Xorshift rng(4);
  std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  int through_callback = 0, without_guard = 0;
  for (int b = 0; b < 40; ++b) {
    const std::vector<float> in = tinyBlock(rng);
    ASSERT_EQ(driver.process(h, in.data(), left.data(), right.data()), 0);
    through_callback += countSubnormals(left) + countSubnormals(right);
    unguarded.process(in.data(), left.data(), right.data(), VELTO_BLOCK_FRAMES);
    without_guard += countSubnormals(left) + countSubnormals(right);
  }
  driver.destroy(h);
  EXPECT_GT(without_guard, 0) << "the signal no longer reaches the subnormal range; the test proves nothing";
  EXPECT_EQ(through_callback, 0);
}
#endif

}  // namespace
}  // namespace velto
