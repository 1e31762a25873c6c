// At 48 kHz the plug-in is the engine delayed by one block: any sequence of
// host call sizes gives the engine's own output sample for sample, and the
// settings reach the engine once per engine block.
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "session/ListenerOrientation.h"

namespace velto::lv2::test {
namespace {

constexpr int32_t kAdapterLatency = 480;

// Largest |a[i + shift] - b[i]| over the overlap.
float maxShiftedDifference(const std::vector<float>& a, const std::vector<float>& b, size_t shift) {
  float worst = 0.0f;
  for (size_t i = 0; i + shift < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i + shift] - b[i]));
  return worst;
}

// Both ears equal the engine's, one block later, sample for sample.
void expectEngineOneBlockLater(const Stereo& out, const Stereo& engine) {
  EXPECT_EQ(maxShiftedDifference(out.left, engine.left, kAdapterLatency), 0.0f);
  EXPECT_EQ(maxShiftedDifference(out.right, engine.right, kAdapterLatency), 0.0f);
}

struct CallPattern {
  const char* name;
  std::vector<uint32_t> calls;
};

TEST(BlockAdapter, AnyCallSizesGiveTheEngineOutputOneBlockLater) {
  const std::vector<float> input = talkerNoise(48000, 7);
  session::SourceSettings settings;
  settings.azimuth_deg = 90.0f;
  const Stereo engine = renderEngine(input, settings);
  const std::vector<CallPattern> patterns = {
      {"single frames", {1}},
      {"odd", {7, 13, 1, 479}},
      {"one block", {480}},
      {"just over a block", {481}},
      {"power of two", {256}},
      {"largest", {8192}},
      {"random 1..8192", randomCalls(64, 8192, 3)},
      {"random 1..64", randomCalls(512, 64, 4)},
  };
  for (const CallPattern& p : patterns) {
    SCOPED_TRACE(p.name);
    PluginInstance plugin(48000.0);
    ASSERT_TRUE(plugin.valid());
    plugin.control(kPortAzimuth) = 90.0f;
    const Stereo out = plugin.render(input, p.calls);
    EXPECT_EQ(plugin.latency(), static_cast<float>(kAdapterLatency + SpatialAudioProcessor::kDirectLatencyFrames));
    for (int32_t i = 0; i < kAdapterLatency; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    expectEngineOneBlockLater(out, engine);
  }
}

TEST(BlockAdapter, InputAndOutputMayShareABuffer) {
  const std::vector<float> input = talkerNoise(9600, 8);
  session::SourceSettings settings;
  settings.azimuth_deg = 30.0f;
  const Stereo engine = renderEngine(input, settings);
  PluginInstance plugin(48000.0);
  plugin.control(kPortAzimuth) = 30.0f;
  std::vector<float> left(input), right(input.size());
  for (size_t done = 0; done < input.size(); done += 100) {
    plugin.connectAudio(left.data() + done, left.data() + done, right.data() + done);  // in place on the left
    plugin.run(100);
  }
  expectEngineOneBlockLater(Stereo{left, right}, engine);
}

// The stereo variant run in place on both channels, as a host with a stereo
// track may run it, in calls longer than one pass (8192 frames) and shorter
// than a block: the engine's rendering of the channels' mean,
// (left + right) x 0.5, one block later.
TEST(BlockAdapter, TheStereoVariantInPlaceIsTheEngineOnTheChannelsMean) {
  const std::vector<float> left_in = talkerNoise(24000, 10), right_in = talkerNoise(24000, 11, 0.05f);
  std::vector<float> mean(left_in.size());
  for (size_t i = 0; i < mean.size(); ++i) mean[i] = 0.5f * (left_in[i] + right_in[i]);
  session::SourceSettings settings;
  settings.azimuth_deg = 90.0f;
  const Stereo engine = renderEngine(mean, settings);
  PluginInstance plugin(48000.0, nullptr, stereoDescriptor());
  ASSERT_TRUE(plugin.valid());
  plugin.control(kPortAzimuth) = 90.0f;
  std::vector<float> left(left_in), right(right_in);
  const uint32_t calls[] = {10000, 7, 4096, 479};
  for (size_t done = 0, c = 0; done < left.size(); ++c) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(calls[c % std::size(calls)], left.size() - done));
    plugin.connectStereoAudio(left.data() + done, right.data() + done, left.data() + done, right.data() + done);
    plugin.run(n);
    done += n;
  }
  expectEngineOneBlockLater(Stereo{left, right}, engine);
}

// Host calls of 32 frames turn the source a little on every call, 15 times
// per engine block. The engine must hear one position per block: the one the
// ports held when the block was completed.
TEST(BlockAdapter, OnePositionPerEngineBlockReachesTheEngine) {
  constexpr uint32_t kCall = 32;
  constexpr int kBlocks = 40;
  const std::vector<float> input = talkerNoise(kBlocks * kBlockFrames, 9);
  const auto azimuthAtCall = [](size_t call) { return static_cast<float>(call % 360); };

  PluginInstance plugin(48000.0);
  Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
  for (size_t call = 0; call * kCall < input.size(); ++call) {
    plugin.control(kPortAzimuth) = azimuthAtCall(call);
    const size_t at = call * kCall;
    plugin.connectAudio(input.data() + at, out.left.data() + at, out.right.data() + at);
    plugin.run(kCall);
  }

  SpatialAudioProcessor engine;
  Stereo expected{std::vector<float>(input.size()), std::vector<float>(input.size())};
  for (int b = 0; b < kBlocks; ++b) {
    const size_t last_call = ((b + 1) * kBlockFrames - 1) / kCall;  // the call that completes block b
    engine.setPosition(azimuthAtCall(last_call), 0.0f);
    const size_t at = static_cast<size_t>(b) * kBlockFrames;
    engine.process(input.data() + at, expected.left.data() + at, expected.right.data() + at, kBlockFrames);
  }
  expectEngineOneBlockLater(out, expected);
}

// The listener's yaw is subtracted from the azimuth, wrapping below zero.
TEST(BlockAdapter, ListenerYawTurnsTheScene) {
  struct Case {
    float azimuth, yaw, heard;
  };
  const Case cases[] = {{120.0f, 30.0f, 90.0f}, {10.0f, 100.0f, 270.0f}, {350.0f, -20.0f, 10.0f}, {0.0f, 180.0f, 180.0f}};
  const std::vector<float> input = talkerNoise(4800, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azimuth << " - " << c.yaw);
    PluginInstance plugin(48000.0);
    plugin.control(kPortAzimuth) = c.azimuth;
    plugin.control(kPortListenerYaw) = c.yaw;
    session::SourceSettings heard;
    heard.azimuth_deg = c.heard;
    const Stereo out = plugin.render(input, {333});
    const Stereo engine = renderEngine(input, heard);
    expectEngineOneBlockLater(out, engine);
  }
}

// The three listener ports turn the source as the head hears it: tilted up
// 30 degrees with the right ear 20 degrees down, a source behind and to
// the right is heard higher and further round (the engine given the
// turned direction, as headRelativeDirection makes it).
TEST(BlockAdapter, ListenerPitchAndRollTurnTheSceneWithTheYaw) {
  const std::vector<float> input = talkerNoise(4800, 13);
  PluginInstance plugin(48000.0);
  plugin.control(kPortAzimuth) = 210.0f;
  plugin.control(kPortElevation) = 10.0f;
  plugin.control(kPortListenerYaw) = 15.0f;
  plugin.control(kPortListenerPitch) = 30.0f;
  plugin.control(kPortListenerRoll) = 20.0f;
  const session::HeadDirection turned = session::headRelativeDirection(210.0f, 10.0f, {15.0f, 30.0f, 20.0f});
  EXPECT_GT(turned.elevation_deg, 30.0f);
  session::SourceSettings heard;
  heard.azimuth_deg = turned.azimuth_deg;
  heard.elevation_deg = turned.elevation_deg;
  const Stereo out = plugin.render(input, {333});
  expectEngineOneBlockLater(out, renderEngine(input, heard));
}

// Every control, with the switches and a far, masked, reverberant source.
TEST(BlockAdapter, EveryControlReachesTheEngine) {
  const std::vector<float> input = talkerNoise(19200, 11);
  session::SourceSettings s;
  s.azimuth_deg = 200.0f;
  s.elevation_deg = 30.0f;
  s.distance_m = 4.0f;
  s.mask_angle_deg = 60.0f;
  s.reverb_gain = 0.4f;
  s.reverb = true;
  s.air_absorption = false;
  for (bool blur : {false, true}) {
    s.blur = blur;
    PluginInstance plugin(48000.0);
    plugin.control(kPortAzimuth) = s.azimuth_deg;
    plugin.control(kPortElevation) = s.elevation_deg;
    plugin.control(kPortDistance) = s.distance_m;
    plugin.control(kPortMaskAngle) = s.mask_angle_deg;
    plugin.control(kPortReverbGain) = s.reverb_gain;
    plugin.control(kPortReverb) = 1.0f;
    plugin.control(kPortBlur) = blur ? 1.0f : 0.0f;
    plugin.control(kPortAirAbsorption) = 0.0f;
    const Stereo out = plugin.render(input, randomCalls(100, 2000, 12));
    const Stereo engine = renderEngine(input, s);
    SCOPED_TRACE(blur ? "blur on" : "blur off");
    expectEngineOneBlockLater(out, engine);
  }
}

}  // namespace
}  // namespace velto::lv2::test
