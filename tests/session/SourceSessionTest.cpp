// The 48 kHz session against the engine driven by hand: what the engine
// hears per block, and the adapter's exact one-block delay.
#include "session/SourceSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace velto::session {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using test::Stereo;

std::vector<float> noise(size_t frames, unsigned seed) { return test::noise(frames, seed, 0.3f); }

// The session fed in calls of call_frames, with settings_at(block) in force
// while each engine block fills.
template <class SettingsAt>
Stereo renderSession(const std::vector<float>& in, int32_t call_frames, SettingsAt settings_at) {
  SourceSession session(BlurStage::kBuilt);
  Stereo out(in.size());
  for (size_t at = 0; at < in.size(); at += static_cast<size_t>(call_frames)) {
    session.settings() = settings_at(at / kBlockFrames);
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(call_frames), in.size() - at));
    session.process(in.data() + at, out.left.data() + at, out.right.data() + at, n);
  }
  return out;
}

// The engine by hand, one block at a time, one block earlier than the session.
template <class Prepare>
Stereo renderEngine(const std::vector<float>& in, Prepare prepare) {
  SpatialAudioProcessor engine;
  Stereo out(in.size());
  for (size_t b = 0; (b + 2) * kBlockFrames <= in.size(); ++b) {
    prepare(engine, b);
    const size_t at = b * kBlockFrames;
    engine.process(in.data() + at, out.left.data() + at + kBlockFrames, out.right.data() + at + kBlockFrames,
                   kBlockFrames);
  }
  return out;
}

// What a front end's first block sends: every setting once.
void sendAll(SpatialAudioProcessor& engine, float azimuth, float elevation, float mask) {
  engine.setFlag(SpatialAudioProcessor::kReverbFlag, false);
  engine.setFlag(SpatialAudioProcessor::kBlurFlag, false);
  engine.setFlag(SpatialAudioProcessor::kAirAbsorbFlag, true);
  engine.setDistance(1.0f);
  engine.setMaskAngle(mask);
  engine.setReverbGain(1.0f);
  engine.setPosition(azimuth, elevation);
}

void expectSameBits(const Stereo& a, const Stereo& b) {
  ASSERT_EQ(a.left.size(), b.left.size());
  for (size_t i = 0; i + kBlockFrames < a.left.size(); ++i) {
    ASSERT_EQ(a.left[i], b.left[i]) << i;
    ASSERT_EQ(a.right[i], b.right[i]) << i;
  }
}

TEST(SettingsHandOver, RelativeAzimuthWrapsExactlyIntoZeroTo360) {
  struct Case {
    float azimuth, yaw, heard;
  };
  const Case cases[] = {
      {120.0f, 30.0f, 90.0f},  {10.0f, 100.0f, 270.0f}, {350.0f, -20.0f, 10.0f}, {0.0f, 180.0f, 180.0f},
      {-10.0f, 0.0f, 350.0f},  {730.0f, 0.0f, 10.0f},   {370.0f, 10.0f, 0.0f},    {90.0f, -180.0f, 270.0f},
      // Just below a whole turn the difference rounds to 360, which is 0.
      {-1e-6f, 0.0f, 0.0f},    {0.1f, 0.2f, 359.9f},
  };
  for (const Case& c : cases) EXPECT_EQ(relativeAzimuthDeg(c.azimuth, c.yaw), c.heard) << c.azimuth << " - " << c.yaw;
  EXPECT_TRUE(std::isnan(relativeAzimuthDeg(kNaN, 0.0f)));
  EXPECT_TRUE(std::isnan(relativeAzimuthDeg(10.0f, std::numeric_limits<float>::infinity())));
}

// A control moved on every call reaches the engine once per block, as it
// stood when the block was completed; a setting that is not a direction does
// not resend the direction (which would restart the HRIR crossfade).
TEST(SourceSession, TheEngineHearsOneSettingPerBlockAndOnlyWhatChanged) {
  const std::vector<float> in = noise(40 * kBlockFrames, 1);
  constexpr int32_t kCall = 32;
  // The azimuth turns a degree per call; the mask angle moves every fifth
  // block while the direction stands still from block 20 on.
  const auto azimuthAtBlock = [](size_t b) {
    const size_t last_call = ((b + 1) * kBlockFrames - 1) / kCall;  // the call that completes block b
    return static_cast<float>(std::min<size_t>(last_call, 20 * kBlockFrames / kCall) % 360);
  };
  const auto maskAtBlock = [](size_t b) { return static_cast<float>(30 * (b / 5 % 7)); };
  SourceSession session(BlurStage::kBuilt);
  Stereo out(in.size());
  for (size_t at = 0; at < in.size(); at += kCall) {
    const size_t call = at / kCall;
    session.settings().azimuth_deg = static_cast<float>(std::min<size_t>(call, 20 * kBlockFrames / kCall) % 360);
    session.settings().mask_angle_deg = maskAtBlock(at / kBlockFrames);
    session.process(in.data() + at, out.left.data() + at, out.right.data() + at, kCall);
  }
  const Stereo expected = renderEngine(in, [&](SpatialAudioProcessor& engine, size_t b) {
    if (b == 0) return sendAll(engine, azimuthAtBlock(0), 0.0f, maskAtBlock(0));
    if (maskAtBlock(b) != maskAtBlock(b - 1)) engine.setMaskAngle(maskAtBlock(b));
    if (azimuthAtBlock(b) != azimuthAtBlock(b - 1)) engine.setPosition(azimuthAtBlock(b), 0.0f);
  });
  for (int32_t i = 0; i < kBlockFrames; ++i) ASSERT_EQ(out.left[static_cast<size_t>(i)], 0.0f);
  expectSameBits(out, expected);
}

// The listener's pitch is subtracted from the elevation, which is then
// clamped; a NaN keeps what was sent before.
TEST(SourceSession, TheListenersHeadTurnsTheSourceAndNaNKeepsTheLastValue) {
  struct Case {
    float elevation, pitch, roll;
  };
  const Case cases[] = {{30.0f, 50.0f, 0.0f}, {-80.0f, 30.0f, 0.0f}, {60.0f, -45.0f, 20.0f}, {kNaN, 0.0f, 0.0f},
                        {10.0f, kNaN, kNaN}};
  const std::vector<float> in = noise(10 * kBlockFrames, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elevation << " pitch " << c.pitch << " roll " << c.roll);
    const Stereo out = renderSession(in, 333, [&](size_t) {
      SourceSettings s;
      s.azimuth_deg = 40.0f;
      s.elevation_deg = c.elevation;
      s.listener_pitch_deg = c.pitch;
      s.listener_roll_deg = c.roll;
      return s;
    });
    // A NaN elevation keeps the engine's default, 0; a NaN head angle is 0.
    HeadOrientation head;
    head.pitch_deg = std::isnan(c.pitch) ? 0.0f : c.pitch;
    head.roll_deg = std::isnan(c.roll) ? 0.0f : c.roll;
    const HeadDirection heard = headRelativeDirection(40.0f, std::isnan(c.elevation) ? 0.0f : c.elevation, head);
    const Stereo expected = renderEngine(in, [&](SpatialAudioProcessor& engine, size_t b) {
      if (b == 0) sendAll(engine, heard.azimuth_deg, heard.elevation_deg, 180.0f);
    });
    expectSameBits(out, expected);
  }
}

// With the reverb on the distance goes to the engine every block (its gain
// takes one step per distance sent); with it off, only when it changes.
TEST(SourceSession, TheDistanceGoesEveryBlockWhileTheReverbIsOn) {
  const std::vector<float> in = noise(60 * kBlockFrames, 3);
  for (bool reverb : {false, true}) {
    SCOPED_TRACE(reverb ? "reverb on" : "reverb off");
    const Stereo out = renderSession(in, kBlockFrames, [&](size_t) {
      SourceSettings s;
      s.distance_m = 8.0f;
      s.reverb = reverb;
      return s;
    });
    const Stereo expected = renderEngine(in, [&](SpatialAudioProcessor& engine, size_t b) {
      if (b == 0) {
        sendAll(engine, 0.0f, 0.0f, 180.0f);
        engine.setFlag(SpatialAudioProcessor::kReverbFlag, reverb);
        engine.setDistance(8.0f);
      } else if (reverb) {
        engine.setDistance(8.0f);
      }
    });
    expectSameBits(out, expected);
  }
}

// With the blur stage built at construction, no call allocates, whatever the
// settings do; built on first use, switching blur on does.
TEST(SourceSession, AllocatesNothingAfterConstructionWhenTheBlurStageIsBuilt) {
  const std::vector<float> in = noise(8192, 4);
  std::vector<float> left(in.size()), right(in.size());
  for (BlurStage blur : {BlurStage::kBuilt, BlurStage::kOnFirstUse}) {
    SourceSession session(blur);
    size_t allocations = 0;
    {
      test::AllocationCounter counter;
      std::mt19937 rng(5);
      for (int call = 0; call < 200; ++call) {
        SourceSettings& s = session.settings();
        s.azimuth_deg = static_cast<float>(call * 7);
        s.elevation_deg = static_cast<float>(call % 180) - 90.0f;
        s.distance_m = 1.0f + static_cast<float>(call % 9);
        s.mask_angle_deg = static_cast<float>(call % 181);
        s.reverb_gain = static_cast<float>(call % 11) / 10.0f;
        s.listener_yaw_deg = static_cast<float>(call);
        s.reverb = call % 3 == 0;
        s.blur = call % 5 == 1;
        s.air_absorption = call % 2 == 0;
        const auto n = static_cast<int32_t>(1 + rng() % 8192);
        session.process(in.data(), left.data(), right.data(), n);
      }
      allocations = counter.allocations();
    }
    if (blur == BlurStage::kBuilt) {
      EXPECT_EQ(allocations, 0u);
    } else {
      EXPECT_GT(allocations, 0u);
    }
  }
}

}  // namespace
}  // namespace velto::session
