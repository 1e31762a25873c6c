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
  EXPECT_FALSE(p.getFlag(VELTO_FLAG_REVERB));
  EXPECT_FALSE(p.getFlag(VELTO_FLAG_BLUR));
  EXPECT_TRUE(p.getFlag(VELTO_FLAG_AIR_ABSORB));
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
  EXPECT_EQ(p.setFlag(VELTO_FLAG_REVERB, true), 0);
  EXPECT_EQ(p.setFlag(VELTO_FLAG_BLUR, true), 0);
  EXPECT_EQ(p.setFlag(VELTO_FLAG_AIR_ABSORB, false), 0);
  EXPECT_EQ(p.setFlag(3, true), 1);
  EXPECT_EQ(p.setFlag(-1, true), 1);
  EXPECT_TRUE(p.getFlag(VELTO_FLAG_REVERB));
  EXPECT_TRUE(p.getFlag(VELTO_FLAG_BLUR));
  EXPECT_FALSE(p.getFlag(VELTO_FLAG_AIR_ABSORB));
}

TEST(SpatialAudioProcessor, RejectedBlocksWriteNothing) {
  SpatialAudioProcessor p;
  std::vector<float> in(VELTO_BLOCK_FRAMES, 0.5f), left(VELTO_BLOCK_FRAMES, 7.0f), right(VELTO_BLOCK_FRAMES, 7.0f);
  EXPECT_EQ(p.process(in.data(), left.data(), nullptr, VELTO_BLOCK_FRAMES), -1);
  EXPECT_EQ(p.process(nullptr, left.data(), right.data(), VELTO_BLOCK_FRAMES), -1);
  EXPECT_EQ(p.process(in.data(), nullptr, right.data(), VELTO_BLOCK_FRAMES), -1);
  EXPECT_EQ(p.process(in.data(), left.data(), right.data(), 479), -1);
  EXPECT_EQ(p.process(in.data(), left.data(), right.data(), 481), -1);
  for (float v : left) ASSERT_EQ(v, 7.0f);
  for (float v : right) ASSERT_EQ(v, 7.0f);
  EXPECT_EQ(p.process(in.data(), left.data(), right.data(), VELTO_BLOCK_FRAMES), 0);
}

TEST(SpatialAudioProcessor, ProcessAllocatesNothing) {
  SpatialAudioProcessor p;
  p.setFlag(VELTO_FLAG_BLUR, true);  // the one setter allowed to allocate, done first
  p.setFlag(VELTO_FLAG_BLUR, false);
  std::vector<float> in(VELTO_BLOCK_FRAMES), left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) in[i] = std::sin(0.05f * i);
  test::AllocationCounter counter;
  for (int flags = 0; flags < 8; ++flags) {
    p.setFlag(VELTO_FLAG_REVERB, flags & 1);
    p.setFlag(VELTO_FLAG_BLUR, flags & 2);
    p.setFlag(VELTO_FLAG_AIR_ABSORB, flags & 4);
    for (int block = 0; block < 50; ++block) p.process(in.data(), left.data(), right.data(), VELTO_BLOCK_FRAMES);
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

}  // namespace
}  // namespace velto
