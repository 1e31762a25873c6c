// A decoder's garbage block must not silence or corrupt a talker for the rest
// of the call: after it, the instance carries on as if the garbage had been
// silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/Signals.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace velto {
namespace {

using test::allFinite;
using test::CallbackDriver;
using test::noiseBlock;
using test::Xorshift;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds the value from its bits with memcpy, because converting the integer to float would give a
// large ordinary number instead of a NaN.
float negativeNaNWithPayload() {
  const uint32_t bits = 0xFFA12345u;  // sign set, signalling, non-zero payload
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// One kind of garbage, with its name for the failure trace. The spoil function is a plain pointer,
// so the table's lambdas must stay without captures.
struct BadBlock {
  const char* name;
  // Writes the garbage into a block of clean signal.
  void (*spoil)(std::vector<float>& block);
};

// The first four entries replace the whole block; the others overwrite chosen samples and leave
// clean signal between them, so replacing the block as a whole would not match asSilence.
const BadBlock kBadBlocks[] = {
    {"AllNaN", [](std::vector<float>& b) { b.assign(VELTO_BLOCK_FRAMES, kNaN); }},
    {"AllPlusInfinity", [](std::vector<float>& b) { b.assign(VELTO_BLOCK_FRAMES, kInf); }},
    {"AllMinusInfinity", [](std::vector<float>& b) { b.assign(VELTO_BLOCK_FRAMES, -kInf); }},
    {"AlternatingInfinities", [](std::vector<float>& b) {
       for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) b[i] = (i & 1) ? kInf : -kInf;
     }},
    {"OneNaNInSignal", [](std::vector<float>& b) { b[137] = kNaN; }},
    {"SignallingNaNsInSignal", [](std::vector<float>& b) {
       for (int i = 0; i < VELTO_BLOCK_FRAMES; i += 7) b[i] = negativeNaNWithPayload();
     }},
    {"MixedGarbage", [](std::vector<float>& b) {
       // Of every third sample, odd indices get NaN, even multiples of 5 get minus infinity and
       // the other even ones plus infinity: 0 gives -inf, 3 NaN, 6 +inf, 30 -inf.
       for (int i = 0; i < VELTO_BLOCK_FRAMES; i += 3) b[i] = (i % 2) ? kNaN : ((i % 5) ? kInf : -kInf);
     }},
};

// What the instance is promised to see instead: the garbage samples as 0.
std::vector<float> asSilence(std::vector<float> block) {
  // Works on its own copy, so the spoilt block passed in keeps its garbage. Finite samples pass
  // through bit for bit, which the memcmp against the twin relies on.
  for (float& v : block)
    if (!std::isfinite(v)) v = 0.0f;
  return block;
}

struct Setting {
  const char* name;
  bool reverb, blur, air;
  float reverb_gain;
};

// Tests below pick entries by index, so a new one belongs at the end; inserting it earlier would
// silently change which settings they run.
const Setting kSettings[] = {
    {"Defaults", false, false, true, 1.0f},
    {"Reverb", true, false, true, 0.5f},
    {"ReverbNoAir", true, false, false, 1.0f},
    {"Blur", false, true, true, 1.0f},
    {"BlurAndReverb", true, true, false, 1.0f},
};

// Instances made through instance() belong to the fixture and live until the test ends, even when
// an ASSERT leaves it early. A test must not destroy them itself, or TearDown would do so a second
// time.
class NonFiniteInput : public ::testing::Test {
 protected:
  void* instance(const Setting& s) {
    void* h = driver_.create();
    // EXPECT rather than ASSERT, since the ASSERT macros can only be used in functions that return
    // void.
    EXPECT_NE(h, nullptr);
    driver_.setPosition(h, 60.0f, 10.0f);
    driver_.setDistance(h, 2.0f);
    driver_.setMaskAngle(h, 30.0f);
    driver_.setFlag(h, VELTO_FLAG_REVERB, s.reverb);
    driver_.setFlag(h, VELTO_FLAG_BLUR, s.blur);
    driver_.setFlag(h, VELTO_FLAG_AIR_ABSORB, s.air);
    driver_.setReverbGain(h, s.reverb_gain);
    handles_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (void* h : handles_) driver_.destroy(h);
  }

  // Renders one block; false when the call failed or the output is not finite.
  bool render(void* h, const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right) {
    // Sizes vectors that arrive empty and clears the last block's samples, so stale output can't
    // pass for a fresh result. It also means that the input must not be one of the output vectors.
    left.assign(VELTO_BLOCK_FRAMES, 0.0f);
    right.assign(VELTO_BLOCK_FRAMES, 0.0f);
    return driver_.process(h, in.data(), left.data(), right.data()) == 0 && allFinite(left.data()) &&
           allFinite(right.data());
  }

  CallbackDriver driver_{&ModuleCallback};
  std::vector<void*> handles_;
};

// Runs two instances with equal settings side by side. Blocks 0 to 11 are clean, block 12 is
// garbage for one and its zeroed copy for the other, and blocks 13 to 52 show whether any
// difference stayed in the state.
TEST_F(NonFiniteInput, GarbageBlockLeavesTheStateSilenceWouldHaveLeft) {
  constexpr int kBlocksBefore = 12, kBlocksAfter = 40;
  for (const Setting& setting : kSettings) {
    for (const BadBlock& bad : kBadBlocks) {
      SCOPED_TRACE(std::string(setting.name) + "/" + bad.name);
      void* spoilt = instance(setting);
      void* twin = instance(setting);
      // Seeded anew for each pair, so that every combination of setting and garbage starts from
      // the same noise.
      Xorshift rng(7);
      std::vector<float> l1, r1, l2, r2;
      for (int b = 0; b < kBlocksBefore + 1 + kBlocksAfter; ++b) {
        std::vector<float> in = noiseBlock(rng, 0.8f);
        std::vector<float> twin_in = in;
        if (b == kBlocksBefore) {
          bad.spoil(in);
          // Must follow spoil: the twin's block is derived from the spoilt one, so it has zeros
          // exactly where the garbage landed and the same signal elsewhere.
          twin_in = asSilence(in);
        }
        ASSERT_TRUE(render(spoilt, in, l1, r1)) << "block " << b;
        ASSERT_TRUE(render(twin, twin_in, l2, r2)) << "block " << b;
        // Compares bits, not values: there is no tolerance, and even a zero of the other sign
        // fails.
        ASSERT_EQ(std::memcmp(l1.data(), l2.data(), sizeof(float) * VELTO_BLOCK_FRAMES), 0) << "block " << b;
        ASSERT_EQ(std::memcmp(r1.data(), r2.data(), sizeof(float) * VELTO_BLOCK_FRAMES), 0) << "block " << b;
      }
    }
  }
}

// Unlike the twin above, the clean instance hears the real noise while the other gets garbage, so
// the outputs may differ for a while; the test bounds how long.
TEST_F(NonFiniteInput, OutputRejoinsACleanInstanceWithinAFewBlocks) {
  // The direct path forgets a block within its mask frame, its filters'
  // decay and the convolvers' response: it rejoins exactly. The reverb adds
  // its 8192-sample tail, and a louder output makes the compressors recover
  // with their 0.15 s release, so that case converges instead.
  struct Case {
    Setting setting;
    // Blocks allowed after the second garbage block before the tolerance applies.
    int rejoin_blocks;
    float tolerance;
  };
  const Case kCases[] = {
      {kSettings[0], 6, 0.0f},  {kSettings[3], 6, 0.0f},    {kSettings[4], 6, 0.0f},
      {kSettings[1], 100, 1e-3f}, {kSettings[2], 100, 1e-3f},
  };
  // Blocks 20 and 21 are garbage, so comparison starts at 20 + 2 + 6 = 28 for the exact cases and
  // at 122 for the converging ones. kTotal must stay above that, or nothing would be compared.
  constexpr int kBadAt = 20, kTotal = 160;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.setting.name);
    void* spoilt = instance(c.setting);
    void* clean = instance(c.setting);
    Xorshift rng(11);
    std::vector<float> l1, r1, l2, r2;
    for (int b = 0; b < kTotal; ++b) {
      const std::vector<float> in = noiseBlock(rng, 0.8f);
      std::vector<float> bad = in;
      if (b == kBadAt) bad.assign(VELTO_BLOCK_FRAMES, kNaN);
      if (b == kBadAt + 1)
        for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) bad[i] = (i & 1) ? kInf : -kInf;
      ASSERT_TRUE(render(spoilt, bad, l1, r1)) << "block " << b;
      ASSERT_TRUE(render(clean, in, l2, r2)) << "block " << b;
      float difference = 0.0f;
      for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i)
        difference = std::max({difference, std::fabs(l1[i] - l2[i]), std::fabs(r1[i] - r2[i])});
      // Earlier blocks may differ by any amount, but render has already required them to be
      // finite.
      if (b >= kBadAt + 2 + c.rejoin_blocks) {
        ASSERT_LE(difference, c.tolerance) << "block " << b;
      }
    }
  }
}

// Passes left as both input and output, so a stage that writes output before it has finished
// reading would meet its own samples.
TEST_F(NonFiniteInput, GarbageInABlockThatIsAlsoTheOutputStaysOut) {
  void* h = instance(kSettings[1]);
  Xorshift rng(3);
  std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  for (int b = 0; b < 30; ++b) {
    // Refilled on each pass, because the call has overwritten it with output.
    left = noiseBlock(rng, 0.5f);
    // Every third block is garbage: minus infinity at 0, 6, 12 and NaN at 3, 9, 15.
    if (b % 3 == 0) left.assign(VELTO_BLOCK_FRAMES, b % 2 ? kNaN : -kInf);
    // Calls the driver directly, since render would zero the block before it was read.
    ASSERT_EQ(driver_.process(h, left.data(), left.data(), right.data()), 0);
    ASSERT_TRUE(allFinite(left.data()) && allFinite(right.data())) << "block " << b;
  }
}

// These samples are finite, so a check for NaN and infinity alone lets them through, yet
// arithmetic on them can overflow. Recovery here means finite output up to block 59, not a match
// with a clean instance.
TEST_F(NonFiniteInput, HugeFiniteInputKeepsTheOutputFiniteAndRecovers) {
  const float kHuge[] = {FLT_MAX, -FLT_MAX, 1e30f, 3e6f};
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    void* h = instance(setting);
    Xorshift rng(5);
    std::vector<float> l, r;
    for (int b = 0; b < 60; ++b) {
      std::vector<float> in = noiseBlock(rng, 0.5f);
      if (b >= 10 && b < 14) {
        // Blocks 10 to 13 take one magnitude each, with the sign flipping on every sample: block
        // 10 alternates -FLT_MAX and FLT_MAX.
        for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) in[i] = (i & 1 ? 1.0f : -1.0f) * kHuge[b - 10];
      }
      ASSERT_TRUE(render(h, in, l, r)) << "block " << b;
    }
  }
}

#if defined(__x86_64__)
TEST_F(NonFiniteInput, BlockProcessingRestoresTheHostsFloatingPointState) {
  // A host's own control word: rounding towards zero, divide-by-zero unmasked
  // off, flush-to-zero off; and a second host that runs with FTZ/DAZ already.
  const unsigned kHostStates[] = {(_mm_getcsr() & ~_MM_ROUND_MASK) | _MM_ROUND_TOWARD_ZERO,
                                  _mm_getcsr() | 0x8040u};
  void* h = instance(kSettings[1]);
  Xorshift rng(9);
  std::vector<float> l(VELTO_BLOCK_FRAMES), r(VELTO_BLOCK_FRAMES);
  // Saved before the loop changes anything, so each pass can put the test's own state back.
  const unsigned original = _mm_getcsr();
  for (unsigned host_state : kHostStates) {
    _mm_setcsr(host_state);
    const std::vector<float> in = noiseBlock(rng, 0.5f);
    const int32_t result = driver_.process(h, in.data(), l.data(), r.data());
    // Read straight after the call, before other floating-point code runs.
    const unsigned after = _mm_getcsr() & ~0x3Fu;  // the sticky exception flags may change
    // Restored before the EXPECTs, so that the test framework and the next pass don't run under
    // the host's rounding mode.
    _mm_setcsr(original);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, host_state & ~0x3Fu);
  }
}
#endif

}  // namespace
}  // namespace velto
