#include "engine/SpatialAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "dsp/AudioBlock.h"
#include "support/AllocationCounter.h"

namespace velto {
namespace {

// Both ears of a few blocks of a tone with the reverb on, after the given
// reverb gains were set (their results ignored): the stored gain is observed
// through what it does to the output.
std::vector<float> reverbOutput(std::initializer_list<float> gains) {
  SpatialAudioProcessor p;
  p.setFlag(SpatialAudioProcessor::kReverbFlag, true);
  for (float g : gains) p.setReverbGain(g);
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames), out;
  for (int block = 0; block < 8; ++block) {
    for (int i = 0; i < kBlockFrames; ++i) in[i] = 0.1f * std::sin(0.05f * static_cast<float>(block * kBlockFrames + i));
    p.process(in.data(), left.data(), right.data(), kBlockFrames);
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
  }
  return out;
}

TEST(SpatialAudioProcessor, FreshInstanceHoldsTheDefaults) {
  SpatialAudioProcessor p;
  EXPECT_FALSE(p.getFlag(SpatialAudioProcessor::kReverbFlag));
  EXPECT_FALSE(p.getFlag(SpatialAudioProcessor::kBlurFlag));
  EXPECT_TRUE(p.getFlag(SpatialAudioProcessor::kAirAbsorbFlag));
  EXPECT_FALSE(p.getFlag(3));
  // The default reverb gain is 1.
  EXPECT_EQ(reverbOutput({}), reverbOutput({1.0f}));
}

TEST(SpatialAudioProcessor, ReverbGainIsClampedAboveAndRejectedBelow) {
  SpatialAudioProcessor p;
  struct Case { float gain; int32_t result; };
  const Case cases[] = {{0.25f, 0}, {-0.5f, -1}, {2.0f, 0}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), -1}};
  for (const Case& c : cases) EXPECT_EQ(p.setReverbGain(c.gain), c.result) << c.gain;
  // A refused gain keeps the one before; one above 1 is taken as 1.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(reverbOutput({0.25f}), reverbOutput({1.0f}));
  EXPECT_EQ(reverbOutput({0.25f, -0.5f}), reverbOutput({0.25f}));
  EXPECT_EQ(reverbOutput({2.0f}), reverbOutput({1.0f}));
  EXPECT_EQ(reverbOutput({0.0f, nan}), reverbOutput({0.0f}));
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
  EXPECT_EQ(p.setFlag(SpatialAudioProcessor::kReverbFlag, true), 0);
  EXPECT_EQ(p.setFlag(SpatialAudioProcessor::kBlurFlag, true), 0);
  EXPECT_EQ(p.setFlag(SpatialAudioProcessor::kAirAbsorbFlag, false), 0);
  EXPECT_EQ(p.setFlag(3, true), 1);
  EXPECT_EQ(p.setFlag(-1, true), 1);
  EXPECT_TRUE(p.getFlag(SpatialAudioProcessor::kReverbFlag));
  EXPECT_TRUE(p.getFlag(SpatialAudioProcessor::kBlurFlag));
  EXPECT_FALSE(p.getFlag(SpatialAudioProcessor::kAirAbsorbFlag));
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
  p.setFlag(SpatialAudioProcessor::kBlurFlag, true);  // the one setter allowed to allocate, done first
  p.setFlag(SpatialAudioProcessor::kBlurFlag, false);
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
  for (int i = 0; i < kBlockFrames; ++i) in[i] = std::sin(0.05f * i);
  test::AllocationCounter counter;
  for (int flags = 0; flags < 8; ++flags) {
    p.setFlag(SpatialAudioProcessor::kReverbFlag, flags & 1);
    p.setFlag(SpatialAudioProcessor::kBlurFlag, flags & 2);
    p.setFlag(SpatialAudioProcessor::kAirAbsorbFlag, flags & 4);
    for (int block = 0; block < 50; ++block) p.process(in.data(), left.data(), right.data(), kBlockFrames);
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

}  // namespace
}  // namespace velto
