// The session at each host rate: the delay it reports is built from the
// engine's own constants, and a click comes out exactly there.
#include "session/HostSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binaural/HrirSet.h"
#include "data/HrirTable.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace velto::session {
namespace {

TEST(HostSession, At48kHzTheDelayIsTheAdapterBlockAndTheEnginesDirectPath) {
  EXPECT_EQ(SourceSession::kLatencyFrames, kBlockFrames + SpatialAudioProcessor::kDirectLatencyFrames);
  EXPECT_EQ(HostSession(48000.0, BlurStage::kOnFirstUse).latencyFrames(), SourceSession::kLatencyFrames);
}

TEST(HostSession, TheVoiceAndAudioRatesFrom8To192kHzAreSupported) {
  for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                      176400.0, 192000.0}) {
    EXPECT_TRUE(HostSession::supportsRate(rate)) << rate;
  }
  for (double rate : {0.0, 4000.0, 12000.0, 44100.0000001, 64000.0, 384000.0, -48000.0}) {
    EXPECT_FALSE(HostSession::supportsRate(rate)) << rate;
  }
}

// A click straight ahead, its peak on the left ear, at every rate; calls of
// an odd size so that no block boundary lines up with the click. The HRIR's
// own onset is a few samples; the peak lies within 2 ms after the report.
// The report is a whole number of host frames at every rate.
TEST(HostSession, AClickComesOutAtTheReportedDelayAtEveryRate) {
  for (const double rate : kHostRatesHz) {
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
    std::printf("%6.0f Hz: latency %d frames (%.2f ms)\n", rate, session.latencyFrames(),
                1000.0 * session.latencyFrames() / rate);
    const auto peak = static_cast<size_t>(
        std::max_element(left.begin(), left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
        left.begin());
    const size_t expected = click + static_cast<size_t>(session.latencyFrames());
    EXPECT_GE(peak, expected);
    EXPECT_LE(peak, expected + static_cast<size_t>(0.002 * rate));
  }
}

// Both ears of a session fed input in calls of 1 to 999 frames, the
// settings written before every call as a front end writes them.
struct Heard {
  std::vector<float> left, right;
};

void feed(HostSession& session, const SourceSettings& settings, const std::vector<float>& in, Heard& out) {
  std::vector<float> left(in.size()), right(in.size());
  uint32_t state = 9;
  for (size_t at = 0; at < in.size();) {
    state = state * 1664525u + 1013904223u;
    const auto n = static_cast<int32_t>(std::min<size_t>(1 + (state >> 8) % 999, in.size() - at));
    session.settings() = settings;
    session.process(in.data() + at, left.data() + at, right.data() + at, n);
    at += static_cast<size_t>(n);
  }
  out.left.insert(out.left.end(), left.begin(), left.end());
  out.right.insert(out.right.end(), right.begin(), right.end());
}

// After reset() a session that has played a stream (under other settings
// first) renders the next one as a new session given the same settings:
// bit for bit at 48 and 96 kHz; at 44.1 kHz within the resamplers' rounding
// (up to 9e-7 of the peak seen), at the same delay. The reset allocates nothing. Noise at -10 dBFS, with a
// click in its first block that shows the delay.
TEST(HostSession, AfterResetTheStreamIsRenderedAsByANewSession) {
  struct Switches {
    const char* name;
    bool reverb, blur;
  };
  for (const Switches sw : {Switches{"reverb off", false, false}, Switches{"reverb on", true, false},
                            Switches{"blur on", false, true}}) {
    for (const double rate : kHostRatesHz) {
      SCOPED_TRACE(std::string(sw.name) + ", " + std::to_string(rate));
      const auto second = static_cast<size_t>(rate);
      std::vector<float> stream = test::noise(second, 21), next = test::noise(second, 22);
      for (float& x : stream) x *= 0.3f;
      for (float& x : next) x *= 0.3f;
      next[100] = 0.9f;
      SourceSettings before;
      before.azimuth_deg = 250.0f;
      before.distance_m = 6.0f;
      before.mask_angle_deg = 30.0f;
      before.reverb = true;
      before.blur = !sw.blur;
      SourceSettings settings;
      settings.azimuth_deg = 70.0f;
      settings.elevation_deg = -15.0f;
      settings.distance_m = 2.5f;
      settings.mask_angle_deg = 120.0f;
      settings.reverb = sw.reverb;
      settings.blur = sw.blur;

      HostSession played(rate, BlurStage::kBuilt);
      Heard ignored;
      feed(played, before, stream, ignored);
      feed(played, settings, stream, ignored);
      size_t allocations = 0;
      {
        velto::test::AllocationCounter counter;
        played.reset();
        allocations = counter.allocations() + counter.frees();
      }
      EXPECT_EQ(allocations, 0u);
      HostSession fresh(rate, BlurStage::kBuilt);
      Heard after, reference;
      feed(played, settings, next, after);
      feed(fresh, settings, next, reference);

      float worst = 0.0f, peak = 0.0f;
      for (size_t i = 0; i < second; ++i) {
        worst = std::max({worst, std::fabs(after.left[i] - reference.left[i]),
                          std::fabs(after.right[i] - reference.right[i])});
        peak = std::max({peak, std::fabs(reference.left[i]), std::fabs(reference.right[i])});
      }
      std::printf("%s, %.0f Hz: worst difference %.3g of the peak\n", sw.name, rate, worst / peak);
      ASSERT_GT(peak, 0.02f);
      if (rate == 48000.0 || rate == 96000.0) {
        EXPECT_EQ(worst, 0.0f);
      } else {
        EXPECT_LE(worst, 2e-6f * peak);
      }
      EXPECT_EQ(played.shortfallFrames(), 0);
    }
  }
}

// A restart where no audio has run since construction or the last restart
// leaves the session as it is: at 44.1 kHz a restart moves the resamplers'
// rounding, and a front end restarting at every discontinuity (a stream's
// first buffer is one) would otherwise never render as a new session does.
TEST(HostSession, ARestartBeforeAnyAudioLeavesTheSessionNew) {
  for (const double rate : {44100.0, 96000.0}) {
    SCOPED_TRACE(rate);
    const std::vector<float> in = test::noise(static_cast<size_t>(rate) / 2, 23);
    SourceSettings settings;
    settings.azimuth_deg = 40.0f;
    HostSession restarted(rate, BlurStage::kBuilt), fresh(rate, BlurStage::kBuilt);
    EXPECT_FALSE(restarted.heardAudio());
    restarted.reset();
    restarted.process(in.data(), nullptr, nullptr, 0);  // no frames: nothing heard
    EXPECT_FALSE(restarted.heardAudio());
    restarted.reset();
    Heard a, b;
    feed(restarted, settings, in, a);
    feed(fresh, settings, in, b);
    EXPECT_TRUE(restarted.heardAudio());
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    restarted.reset();
    EXPECT_FALSE(restarted.heardAudio());
  }
}

// The interleaved call is the planar one frame by frame, whatever its
// length against the passes it is made of; the drain is as much silence
// again as ringOutFrames says, and brings out the reverberation's tail.
TEST(HostSession, InterleavedCallsAndTheDrainAreThePlanarOutput) {
  const double rate = 44100.0;
  const std::vector<float> in = test::noise(3 * HostSession::kInterleavedPassFrames + 77, 24);
  SourceSettings settings;
  settings.azimuth_deg = 300.0f;
  settings.reverb = true;
  HostSession planar(rate, BlurStage::kBuilt), interleaved(rate, BlurStage::kBuilt);
  planar.settings() = settings;
  interleaved.settings() = settings;
  const size_t ring_out = static_cast<size_t>(planar.ringOutFrames());
  std::vector<float> padded = in;
  padded.resize(in.size() + ring_out, 0.0f);
  std::vector<float> left(padded.size()), right(padded.size());
  planar.process(padded.data(), left.data(), right.data(), static_cast<int64_t>(padded.size()));
  std::vector<float> out(2 * padded.size());
  interleaved.processInterleaved(in.data(), out.data(), static_cast<int64_t>(in.size()));
  interleaved.drainInterleaved(out.data() + 2 * in.size());
  for (size_t i = 0; i < padded.size(); ++i) {
    ASSERT_EQ(out[2 * i], left[i]) << i;
    ASSERT_EQ(out[2 * i + 1], right[i]) << i;
  }
  float tail = 0.0f;
  for (size_t i = in.size() + static_cast<size_t>(planar.latencyFrames()); i < padded.size(); ++i)
    tail = std::max(tail, std::fabs(left[i]));
  EXPECT_GT(tail, 1e-4f) << "the drain holds the reverberation's tail";
}

// A set swapped in mid-stream, at every rate, between two host calls of
// odd sizes: the built-in records against their own negation, the hardest
// switch, from 90 degrees on a low tone. The swap allocates nothing and
// hands the set in use back; around it no sample steps further than the
// tone's own steps allow (a hard switch would step by twice its swing);
// from 50 ms after it the output is the negated set's, to 1e-3 of its peak
// (a positive stored sample is over 32767, its negation over 32768).
TEST(HostSession, ASetSwappedInMidStreamFadesInWithoutAClickAtEveryRate) {
  std::vector<int16_t> negated(data::kHrirResponses, data::kHrirResponses + data::kHrirCount * data::kHrirRecordSamples);
  for (int16_t& v : negated) v = static_cast<int16_t>(-v);
  const std::shared_ptr<const HrirSet> set =
      HrirSet::fromTable(negated, std::vector<int32_t>(data::kHrirCellRuns, data::kHrirCellRuns + data::kHrirCellRunsLength));
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    const auto frames = static_cast<size_t>(rate), swap_at = frames / 2;
    std::vector<float> in(frames);
    for (size_t i = 0; i < frames; ++i) in[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 150.0 * i / rate));
    HostSession swapped(rate, BlurStage::kOnFirstUse), built_in(rate, BlurStage::kOnFirstUse);
    for (HostSession* s : {&swapped, &built_in}) s->settings().azimuth_deg = 90.0f;
    std::vector<float> left(frames), right(frames), ref_left(frames), ref_right(frames);
    for (size_t at = 0; at < frames;) {
      const auto n = static_cast<int32_t>(std::min<size_t>(at < swap_at ? std::min<size_t>(999, swap_at - at) : 999, frames - at));
      if (at == swap_at) {
        std::shared_ptr<const HrirSet> incoming = set;
        velto::test::AllocationCounter counter;
        swapped.swapHrirs(incoming);
        EXPECT_EQ(counter.allocations() + counter.frees(), 0u);
        ASSERT_NE(incoming, nullptr);
        EXPECT_TRUE(incoming->isBuiltIn());
        EXPECT_EQ(swapped.hrirs(), set);
      }
      swapped.process(in.data() + at, left.data() + at, right.data() + at, n);
      built_in.process(in.data() + at, ref_left.data() + at, ref_right.data() + at, n);
      at += static_cast<size_t>(n);
    }
    const auto largest_step = [](const std::vector<float>& x, size_t from, size_t to) {
      float step = 0.0f;
      for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
      return step;
    };
    const size_t settled = frames / 10, faded = swap_at + frames / 20;
    for (const auto& [ear, ref] : {std::pair{&left, &ref_left}, std::pair{&right, &ref_right}}) {
      const float steady = largest_step(*ref, settled, frames);
      EXPECT_LE(largest_step(*ear, settled, frames), 1.25f * steady);
      float worst = 0.0f, peak = 0.0f;
      for (size_t i = faded; i < frames; ++i) {
        worst = std::max(worst, std::fabs((*ear)[i] + (*ref)[i]));
        peak = std::max(peak, std::fabs((*ref)[i]));
      }
      EXPECT_GT(peak, 0.01f);
      EXPECT_LE(worst, 1e-3f * peak);
    }
  }
}

}  // namespace
}  // namespace velto::session
