// What a real-time host relies on in run(): no heap traffic whatever the
// controls do, no lasting harm from garbage input, no subnormal arithmetic,
// and no clicks when a host moves the source on every call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PluginHarness.h"
#include "support/AllocationCounter.h"

namespace velto::lv2::test {
namespace {

// Every control moves on every call, the switches flip every few calls, and
// calls are 1 to 8192 frames; one instance per supported rate.
TEST(RealTime, RunAllocatesNothingWithEveryControlChanging) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    PluginInstance plugin(rate);
    ASSERT_TRUE(plugin.valid());
    const std::vector<float> input = talkerNoise(8192, 41);
    std::vector<float> left(8192), right(8192);
    plugin.connectAudio(input.data(), left.data(), right.data());
    const std::vector<uint32_t> calls = randomCalls(600, 8192, 42);
    std::size_t allocations = 0, frees = 0;
    {
      velto::test::AllocationCounter counter;
      for (size_t c = 0; c < calls.size(); ++c) {
        const auto k = static_cast<float>(c);
        plugin.control(kPortAzimuth) = std::fmod(k * 13.0f, 360.0f);
        plugin.control(kPortListenerYaw) = std::fmod(k * 7.0f, 360.0f) - 180.0f;
        plugin.control(kPortElevation) = std::fmod(k * 11.0f, 180.0f) - 90.0f;
        plugin.control(kPortDistance) = 1.0f + std::fmod(k * 0.7f, 20.0f);
        plugin.control(kPortMaskAngle) = std::fmod(k * 17.0f, 180.0f);
        plugin.control(kPortReverbGain) = std::fmod(k * 0.13f, 1.0f);
        plugin.control(kPortReverb) = static_cast<float>((c / 3) % 2);
        plugin.control(kPortBlur) = static_cast<float>((c / 5) % 2);
        plugin.control(kPortAirAbsorption) = static_cast<float>((c / 7) % 2);
        plugin.run(calls[c]);
      }
      allocations = counter.allocations();
      frees = counter.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_TRUE(allFinite(left) && allFinite(right));
  }
}

// NaN and infinities in the input are silenced as the module does (its
// sanitiser turns them into zeros) and leave nothing behind: afterwards the
// output is that of the same input with zeros in their place, at 48 kHz
// exactly, and finite at every rate.
TEST(RealTime, NonFiniteInputIsRecovered) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> garbage = talkerNoise(24000, 43);
  std::vector<float> zeroed = garbage;
  for (size_t i : {100u, 101u, 4800u, 4801u, 4802u, 9999u}) {
    garbage[i] = (i % 3 == 0) ? nan : ((i % 3 == 1) ? inf : -inf);
    zeroed[i] = 0.0f;
  }
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    PluginInstance dirty(rate), clean(rate);
    dirty.control(kPortReverb) = clean.control(kPortReverb) = 1.0f;
    const Stereo a = dirty.render(garbage, randomCalls(50, 1000, 44));
    const Stereo b = clean.render(zeroed, randomCalls(50, 1000, 44));
    EXPECT_TRUE(allFinite(a.left) && allFinite(a.right));
    if (rate == 48000.0) {
      EXPECT_EQ(a.left, b.left);
      EXPECT_EQ(a.right, b.right);
    }
  }
}

bool hasSubnormal(const std::vector<float>& x) {
  for (float v : x)
    if (std::fpclassify(v) == FP_SUBNORMAL) return true;
  return false;
}

// A talker, then input made of subnormals: the output decays to silence
// without ever holding a subnormal value, through the resamplers too.
TEST(RealTime, SubnormalInputAndDecayingTailsStayNormal) {
  std::vector<float> input = talkerNoise(9600, 45);
  for (size_t i = 0; i < 96000; ++i) input.push_back((i % 2 ? 1.0f : -1.0f) * 1.0e-41f);
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    PluginInstance plugin(rate);
    plugin.control(kPortReverb) = 1.0f;
    const Stereo out = plugin.render(input, randomCalls(100, 3000, 46));
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
  }
}

// The largest sample-to-sample step of either ear.
float largestStep(const Stereo& s, size_t from) {
  float worst = 0.0f;
  for (size_t i = from + 1; i < s.left.size(); ++i)
    worst = std::max({worst, std::abs(s.left[i] - s.left[i - 1]), std::abs(s.right[i] - s.right[i - 1])});
  return worst;
}

// A 440 Hz tone while the host moves the source, the listener's head and the
// distance on every 32-frame call (15 moves per engine block; the source
// turns at 360 degrees per second, a quick head turn): the output's steps stay
// within those of the tone rendered still at the directions passed through,
// as they would not if a response were switched in without a crossfade.
TEST(RealTime, ControlsMovingOnEveryCallRenderClickFree) {
  std::vector<float> tone(96000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / 48000.0f);
  const size_t settled = 4800;
  for (double rate : {48000.0, 44100.0}) {
    SCOPED_TRACE(rate);
    float still = 0.0f;
    for (float azimuth = 0.0f; azimuth < 360.0f; azimuth += 5.0f) {
      PluginInstance plugin(rate);
      plugin.control(kPortAzimuth) = azimuth;
      still = std::max(still, largestStep(plugin.render(tone, {480}), settled + static_cast<size_t>(plugin.latency())));
    }
    PluginInstance plugin(rate);
    Stereo out{std::vector<float>(tone.size()), std::vector<float>(tone.size())};
    for (size_t call = 0; call * 32 < tone.size(); ++call) {
      plugin.control(kPortAzimuth) = std::fmod(static_cast<float>(call) * 0.24f, 360.0f);
      plugin.control(kPortListenerYaw) = 20.0f * std::sin(static_cast<float>(call) * 0.01f);
      plugin.control(kPortDistance) = 1.5f + std::sin(static_cast<float>(call) * 0.03f);
      plugin.connectAudio(tone.data() + call * 32, out.left.data() + call * 32, out.right.data() + call * 32);
      plugin.run(32);
    }
    const float moving = largestStep(out, settled + static_cast<size_t>(plugin.latency()));
    std::printf("%g Hz: largest step moving %.4f, still %.4f\n", rate, moving, still);
    // At 44.1 kHz the steps through the resampling pair were measured 1.42
    // times the still ones (0.0172 against 0.0121; a direction change's
    // crossfade seen through the band limit), far below a click's.
    EXPECT_LE(moving, (rate == 48000.0 ? 1.1f : 1.6f) * still);
  }
}

}  // namespace
}  // namespace velto::lv2::test
