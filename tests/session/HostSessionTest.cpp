// The session at each host rate: the delay it reports is built from the
// engine's own constants, and a click comes out exactly there.
#include "session/HostSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velto::session {
namespace {

TEST(HostSession, At48kHzTheDelayIsTheAdapterBlockAndTheEnginesDirectPath) {
  EXPECT_EQ(SourceSession::kLatencyFrames, kBlockFrames + SpatialAudioProcessor::kDirectLatencyFrames);
  EXPECT_EQ(HostSession(48000.0, BlurStage::kOnFirstUse).latencyFrames(), SourceSession::kLatencyFrames);
}

TEST(HostSession, OnlyTheThreeHostRatesAreSupported) {
  for (double rate : {44100.0, 48000.0, 96000.0}) EXPECT_TRUE(HostSession::supportsRate(rate)) << rate;
  for (double rate : {0.0, 22050.0, 44100.0000001, 88200.0, 192000.0, -48000.0}) {
    EXPECT_FALSE(HostSession::supportsRate(rate)) << rate;
  }
}

// A click straight ahead, its peak on the left ear, at every rate; calls of
// an odd size so that no block boundary lines up with the click. The HRIR's
// own onset is a few samples; the peak lies within 2 ms after the report.
TEST(HostSession, AClickComesOutAtTheReportedDelayAtEveryRate) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    HostSession session(rate, BlurStage::kOnFirstUse);
    const auto frames = static_cast<size_t>(rate);
    std::vector<float> in(frames, 0.0f), left(frames), right(frames);
    const size_t click = frames / 4;
    in[click] = 0.5f;
    for (size_t at = 0; at < frames; at += 999) {
      const auto n = static_cast<int32_t>(std::min<size_t>(999, frames - at));
      session.process(in.data() + at, left.data() + at, right.data() + at, n);
    }
    EXPECT_EQ(session.shortfallFrames(), 0);
    const auto peak = static_cast<size_t>(
        std::max_element(left.begin(), left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
        left.begin());
    const size_t expected = click + static_cast<size_t>(session.latencyFrames());
    EXPECT_GE(peak, expected);
    EXPECT_LE(peak, expected + static_cast<size_t>(0.002 * rate));
  }
}

}  // namespace
}  // namespace velto::session
