// The element's transform() is a settings copy and InterleavedSession::process:
// what a pipeline's streaming thread relies on there, in-process.
#include "InterleavedSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/EngineReference.h"
#include "support/Signals.h"

namespace velto::gst::test {
namespace {

using velto::test::talkerNoise;

// Every setting moves on every buffer and the switches flip every few
// buffers; buffers of 1 to 3 * kPassFrames frames, as a pipeline may send.
TEST(InterleavedSession, ProcessAllocatesNothingWithEverySettingChanging) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    InterleavedSession session(rate);
    const std::vector<float> input = talkerNoise(3 * InterleavedSession::kPassFrames, 51);
    std::vector<float> output(2 * input.size());
    const std::vector<uint32_t> calls = velto::test::randomCalls(300, static_cast<uint32_t>(input.size()), 52);
    std::size_t allocations = 0, frees = 0;
    {
      velto::test::AllocationCounter counter;
      for (size_t c = 0; c < calls.size(); ++c) {
        const auto k = static_cast<float>(c);
        session::SourceSettings& s = session.settings();
        s.azimuth_deg = std::fmod(k * 13.0f, 360.0f);
        s.listener_yaw_deg = std::fmod(k * 7.0f, 360.0f) - 180.0f;
        s.elevation_deg = std::fmod(k * 11.0f, 180.0f) - 90.0f;
        s.distance_m = 1.0f + std::fmod(k * 0.7f, 20.0f);
        s.mask_angle_deg = std::fmod(k * 17.0f, 180.0f);
        s.reverb_gain = std::fmod(k * 0.13f, 1.0f);
        s.reverb = (c / 3) % 2 != 0;
        s.blur = (c / 5) % 2 != 0;
        s.air_absorption = (c / 7) % 2 != 0;
        session.process(input.data(), output.data(), static_cast<int32_t>(calls[c]));
      }
      allocations = counter.allocations();
      frees = counter.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_TRUE(velto::test::allFinite(output));
  }
}

// The ears interleaved, left first, whatever the split into passes: at
// 48 kHz the engine's own rendering one adapter block late.
TEST(InterleavedSession, InterleavesTheEngineLeftFirst) {
  const std::vector<float> input = talkerNoise(3 * InterleavedSession::kPassFrames + 123, 53);
  session::SourceSettings s;
  s.azimuth_deg = 90.0f;
  InterleavedSession session(48000.0);
  EXPECT_FALSE(session.heardAudio());
  session.settings() = s;
  std::vector<float> output(2 * input.size());
  session.process(input.data(), output.data(), static_cast<int32_t>(input.size()));
  EXPECT_TRUE(session.heardAudio());
  const velto::test::Stereo engine = velto::test::renderEngine(input, s);
  const size_t shift = kBlockFrames;
  ASSERT_EQ(static_cast<size_t>(session.latencyFrames()), shift + SpatialAudioProcessor::kDirectLatencyFrames);
  float worst = 0.0f;
  for (size_t i = 0; i < input.size(); ++i) {
    const float left = i < shift ? 0.0f : engine.left[i - shift];
    const float right = i < shift ? 0.0f : engine.right[i - shift];
    worst = std::max({worst, std::abs(output[2 * i] - left), std::abs(output[2 * i + 1] - right)});
  }
  EXPECT_EQ(worst, 0.0f);
}

}  // namespace
}  // namespace velto::gst::test
