#include "engine/SpatialAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/AllocationCounter.h"
#include "velto/spatial_audio_extension.h"

namespace velto {
namespace {

TEST(SpatialAudioProcessor, FreshInstanceHoldsTheDefaults) {
  SpatialAudioProcessor p;
  EXPECT_FALSE(p.getFlag(kFlagReverb));
  EXPECT_FALSE(p.getFlag(kFlagBlur));
  EXPECT_TRUE(p.getFlag(kFlagAirAbsorb));
  EXPECT_FALSE(p.getFlag(3));
  EXPECT_EQ(p.reverbGain(), 1.0f);
}

TEST(SpatialAudioProcessor, ReverbGainIsClampedAboveAndRejectedBelow) {
  SpatialAudioProcessor p;
  struct Case { float gain; int32_t result; float stored; };
  const Case cases[] = {{0.25f, 0, 0.25f}, {-0.5f, -1, 0.25f}, {2.0f, 0, 1.0f}, {0.0f, 0, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), -1, 0.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.setReverbGain(c.gain), c.result) << c.gain;
    EXPECT_EQ(p.reverbGain(), c.stored) << c.gain;
  }
}

TEST(SpatialAudioProcessor, RejectsOutOfRangeAndNonFiniteDirections) {
  SpatialAudioProcessor p;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(p.setPosition(0.0f, 90.0f), 0);
  EXPECT_EQ(p.setPosition(0.0f, -90.0f), 0);
  EXPECT_EQ(p.setPosition(0.0f, 90.5f), -1);
  EXPECT_EQ(p.setPosition(0.0f, -90.01f), -1);
  EXPECT_EQ(p.setPosition(0.0f, nan), -1);
  EXPECT_EQ(p.setPosition(nan, 0.0f), -1);
  EXPECT_EQ(p.setPosition(inf, 0.0f), -1);
  EXPECT_EQ(p.setPosition(720.0f, 0.0f), 0);
}

TEST(SpatialAudioProcessor, DistanceRejectsOnlyNaN) {
  SpatialAudioProcessor p;
  EXPECT_EQ(p.setDistance(0.3f), 0);
  EXPECT_EQ(p.setDistance(250.0f), 0);
  EXPECT_EQ(p.setDistance(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(p.setDistance(std::numeric_limits<float>::quiet_NaN()), -1);
}

TEST(SpatialAudioProcessor, FlagsStoreAndUnknownIdsAreRefused) {
  SpatialAudioProcessor p;
  EXPECT_EQ(p.setFlag(kFlagReverb, true), 0);
  EXPECT_EQ(p.setFlag(kFlagBlur, true), 0);
  EXPECT_EQ(p.setFlag(kFlagAirAbsorb, false), 0);
  EXPECT_EQ(p.setFlag(3, true), 1);
  EXPECT_EQ(p.setFlag(-1, true), 1);
  EXPECT_TRUE(p.getFlag(kFlagReverb));
  EXPECT_TRUE(p.getFlag(kFlagBlur));
  EXPECT_FALSE(p.getFlag(kFlagAirAbsorb));
}

TEST(SpatialAudioProcessor, RejectedBlocksWriteNothing) {
  SpatialAudioProcessor p;
  std::vector<float> in(kBlockFrames, 0.5f), left(kBlockFrames, 7.0f), right(kBlockFrames, 7.0f);
  EXPECT_EQ(p.process(in.data(), left.data(), nullptr, kBlockFrames), -1);
  EXPECT_EQ(p.process(nullptr, left.data(), right.data(), kBlockFrames), -1);
  EXPECT_EQ(p.process(in.data(), nullptr, right.data(), kBlockFrames), -1);
  EXPECT_EQ(p.process(in.data(), left.data(), right.data(), 479), -1);
  EXPECT_EQ(p.process(in.data(), left.data(), right.data(), 481), -1);
  for (float v : left) ASSERT_EQ(v, 7.0f);
  for (float v : right) ASSERT_EQ(v, 7.0f);
  EXPECT_EQ(p.process(in.data(), left.data(), right.data(), kBlockFrames), 0);
}

TEST(SpatialAudioProcessor, ProcessAllocatesNothing) {
  SpatialAudioProcessor p;
  p.setFlag(kFlagBlur, true);  // the one setter allowed to allocate, done first
  p.setFlag(kFlagBlur, false);
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
  for (int i = 0; i < kBlockFrames; ++i) in[i] = std::sin(0.05f * i);
  test::AllocationCounter counter;
  for (int flags = 0; flags < 8; ++flags) {
    p.setFlag(kFlagReverb, flags & 1);
    p.setFlag(kFlagBlur, flags & 2);
    p.setFlag(kFlagAirAbsorb, flags & 4);
    for (int block = 0; block < 50; ++block) p.process(in.data(), left.data(), right.data(), kBlockFrames);
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

}  // namespace
}  // namespace velto
