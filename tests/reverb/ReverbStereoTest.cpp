/*
 * Checks the stereo reverb from outside, feeding it mono blocks and comparing both ears with the
 * embedded 16-bit response. Audio tests switch the reverb on first, since a new one leaves its
 * output buffers alone. The rendering test passes consecutive blocks of one long signal, so state
 * carried between calls is covered too. The distance tests need no audio: they read the gain, the
 * return code and the text printed on standard output.
 */
#include "reverb/ReverbStereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/ReverbResponse.h"
#include "dsp/AudioBlock.h"
#include "dsp/PartitionedConvolver.h"
#include "support/Blocks.h"

namespace velto {
namespace {

constexpr int kDelay = 96;  // the convolvers' staging delay

// The table holds one whole channel after the other. Positive samples divide by 32767 and the rest
// by 32768, so 32767 gives 1.0 and -32768 gives -1.0.
float converted(int channel, int t) {
  const int16_t s = data::kReverbResponse[channel * data::kReverbResponseFrames + t];
  return s > 0 ? s / 32767.0f : s / 32768.0f;
}

TEST(ReverbStereo, DisabledLeavesTheOutputsUntouched) {
  ReverbStereo reverb(kSampleRate);
  // The three fill values differ, so clearing, copying or mixing into an output would show.
  std::vector<float> in(kBlockFrames, 0.5f), left(kBlockFrames, 3.0f), right(kBlockFrames, 4.0f);
  reverb.process(test::block(in.data()), test::block(left.data()), test::block(right.data()));
  for (int i = 0; i < kBlockFrames; ++i) ASSERT_TRUE(left[i] == 3.0f && right[i] == 4.0f);
}

TEST(ReverbStereo, ImpulseResponseIsTheEmbeddedResponseAfterTheFadeIn) {
  ReverbStereo reverb(kSampleRate);
  reverb.setEnabled(true);
  // The blocks together must span kDelay plus the whole response, because the loops below index
  // that far unchecked.
  const int blocks = 20;
  std::vector<float> in(kBlockFrames * blocks, 0.0f), left(in.size()), right(in.size());
  in[0] = 1.0f;
  for (int b = 0; b < blocks; ++b) {
    const int at = b * kBlockFrames;
    reverb.process(test::block(&in[at]), test::block(&left[at]), test::block(&right[at]));
  }
  // The fade-in from silence: the first convolver block's window, as built
  // by any convolver of this shape.
  PartitionedConvolver shape(16384, kPartitionSize, 256, 4);
  for (int t = 0; t < kDelay; ++t) ASSERT_EQ(left[t], 0.0f);
  for (int t = 0; t < data::kReverbResponseFrames; ++t) {
    // The window spans two partitions of 128 frames: t = 200 reads fadeIn(1)[72].
    const float w = t < 256 ? shape.fadeIn(t / 128)[t % 128] : 1.0f;
    ASSERT_NEAR(left[kDelay + t], w * converted(0, t), 1e-6f) << t;
    ASSERT_NEAR(right[kDelay + t], w * converted(1, t), 1e-6f) << t;
  }
  for (std::size_t t = kDelay + data::kReverbResponseFrames; t < left.size(); ++t) {
    ASSERT_NEAR(left[t], 0.0f, 1e-6f) << t;
    ASSERT_NEAR(right[t], 0.0f, 1e-6f) << t;
  }
}

TEST(ReverbStereo, EarsDifferForAMonoInput) {
  ReverbStereo reverb(kSampleRate);
  reverb.setEnabled(true);
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
  double difference = 0.0;
  for (int b = 0; b < 10; ++b) {
    for (int i = 0; i < kBlockFrames; ++i) in[i] = std::sin(0.01f * (b * kBlockFrames + i)) * ((i * 7919) % 13 - 6) / 6.0f;
    reverb.process(test::block(in.data()), test::block(left.data()), test::block(right.data()));
    // Identical ears would leave this sum at exactly zero.
    for (int i = 0; i < kBlockFrames; ++i) difference += std::fabs(left[i] - right[i]);
  }
  EXPECT_GT(difference, 1.0);
}

TEST(ReverbStereo, DistanceStepsTheGainOncePerAcceptedChange) {
  ReverbStereo reverb(kSampleRate);
  EXPECT_EQ(reverb.gain(), 1.0f);
  EXPECT_EQ(reverb.setDistance(4.0f), 0);
  EXPECT_NEAR(reverb.gain(), 0.995f, 5e-4f);  // one step of 1 % toward 0.5
  float previous = reverb.gain();
  // Repeating the same distance must keep lowering the gain, without ever reaching 0.5.
  for (int i = 0; i < 50; ++i) {
    reverb.setDistance(4.0f);
    ASSERT_LT(reverb.gain(), previous);
    ASSERT_GT(reverb.gain(), 0.5f);
    previous = reverb.gain();
  }
  EXPECT_EQ(reverb.setDistance(0.6f), 0);
  // 0.5 itself is accepted; the next test has 0.4 refused.
  EXPECT_EQ(reverb.setDistance(0.5f), 0);
}

TEST(ReverbStereo, RejectedDistancesPrintAndKeepTheGain) {
  struct Case { float distance; const char* message; };
  const Case cases[] = {
      {0.4f, "[VeltoRTC::ReverbStereo::setDistance]Invalid distance value = 0.400000"},
      {-2.0f, "[VeltoRTC::ReverbStereo::setDistance]Invalid distance value = -2.000000"},
      {std::numeric_limits<float>::quiet_NaN(), "[VeltoRTC::ReverbStereo::setDistance]Invalid distance value = nan"},
  };
  for (const Case& c : cases) {
    // A fresh reverb for each case starts at gain 1, so a step taken by a refused call would show.
    ReverbStereo reverb(kSampleRate);
    testing::internal::CaptureStdout();
    const int32_t result = reverb.setDistance(c.distance);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, c.message);
    EXPECT_EQ(reverb.gain(), 1.0f);
  }
}

}  // namespace
}  // namespace velto
