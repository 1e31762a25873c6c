// A conference against its talkers rendered one by one: at 48 kHz the mix is
// the sum of as many single sessions, bit for bit, whenever talkers join and
// leave; at the other rates the sum of sessions at that rate, within the
// resamplers' rounding, at the delay it reports. Talkers come and go while
// it runs without a heap call.
#include "session/Conference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "session/HostRates.h"
#include "session/HostSession.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace velto::session {
namespace {

struct Stereo {
  std::vector<float> left, right;
};

// Call sizes of 1 to max frames, the same for the same seed.
std::vector<int32_t> randomCalls(size_t total, int32_t max, uint32_t seed) {
  std::vector<int32_t> calls;
  for (size_t done = 0; done < total;) {
    seed = seed * 1664525u + 1013904223u;
    const auto n = static_cast<int32_t>(std::min<size_t>(1 + (seed >> 8) % static_cast<uint32_t>(max), total - done));
    calls.push_back(n);
    done += static_cast<size_t>(n);
  }
  return calls;
}

// One talker's part in a scene: its input (silence outside [from, until)),
// its settings, and the frame at which it joins (and leaves, if before the
// end).
struct Part {
  std::vector<float> input;
  SourceSettings settings;
  size_t from = 0, until = 0;
};

// Noise low-passed to 0.6 of the lower rate's Nyquist frequency (a
// 127-tap Blackman-windowed sinc, 74 dB down from 0.8 of it): inside the
// pass band of every resampler in the host half.
std::vector<float> bandLimitedNoise(size_t frames, unsigned seed, double rate) {
  const std::vector<float> white = test::noise(frames, seed);
  const double cutoff = 0.6 * 0.5 * std::min(rate, 48000.0) / rate;
  constexpr int kTaps = 127;
  std::vector<double> h(kTaps);
  for (int i = 0; i < kTaps; ++i) {
    const double t = i - (kTaps - 1) / 2.0, a = 2.0 * M_PI * i / (kTaps - 1);
    const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * t) / (M_PI * t);
    h[static_cast<size_t>(i)] = sinc * (0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a));
  }
  std::vector<float> out(frames, 0.0f);
  for (size_t n = 0; n < frames; ++n) {
    double sum = 0.0;
    for (int k = 0; k < kTaps && static_cast<size_t>(k) <= n; ++k) sum += h[static_cast<size_t>(k)] * white[n - static_cast<size_t>(k)];
    out[n] = static_cast<float>(sum);
  }
  return out;
}

std::vector<Part> scene(size_t frames, double rate = 48000.0) {
  std::vector<Part> parts(3);
  for (size_t k = 0; k < parts.size(); ++k) {
    parts[k].input = rate == 48000.0 ? test::noise(frames, 40 + static_cast<unsigned>(k))
                                     : bandLimitedNoise(frames, 40 + static_cast<unsigned>(k), rate);
    for (float& x : parts[k].input) x *= rate == 48000.0 ? 0.2f : 0.3f;
    parts[k].until = frames;
  }
  parts[0].settings.azimuth_deg = 30.0f;
  parts[0].settings.mask_angle_deg = 60.0f;
  parts[1].settings.azimuth_deg = 250.0f;
  parts[1].settings.distance_m = 3.0f;
  parts[1].settings.reverb = true;
  parts[1].settings.reverb_gain = 0.6f;
  parts[2].settings.azimuth_deg = 180.0f;
  parts[2].settings.elevation_deg = 20.0f;
  parts[2].settings.blur = true;
  // The second joins in the middle of a block; the third leaves in one.
  parts[1].from = frames / 5 + 77;
  parts[2].until = frames / 2 + 301;
  for (Part& p : parts) {
    std::fill(p.input.begin(), p.input.begin() + static_cast<std::ptrdiff_t>(p.from), 0.0f);
    std::fill(p.input.begin() + static_cast<std::ptrdiff_t>(p.until), p.input.end(), 0.0f);
  }
  return parts;
}

// The conference, talkers added and removed at their frames (a call ends
// at each), in calls of random size; the ids the talkers took.
Stereo renderConference(Conference& conference, const std::vector<Part>& parts, uint32_t seed,
                        std::vector<int32_t>* ids = nullptr) {
  const size_t frames = parts[0].input.size();
  Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
  std::vector<int32_t> id(parts.size(), -1);
  std::vector<const float*> in(static_cast<size_t>(conference.capacity()), nullptr);
  for (size_t at = 0; at < frames;) {
    for (size_t k = 0; k < parts.size(); ++k) {
      if (at == parts[k].from) {
        id[k] = conference.add();
        EXPECT_GE(id[k], 0);
      }
      if (at == parts[k].until && id[k] >= 0) conference.remove(id[k]);
    }
    size_t next = frames;
    for (const Part& p : parts) {
      for (size_t edge : {p.from, p.until})
        if (edge > at) next = std::min(next, edge);
    }
    seed = seed * 1664525u + 1013904223u;
    const auto n = static_cast<int32_t>(std::min<size_t>(1 + (seed >> 8) % 999, next - at));
    for (size_t k = 0; k < parts.size(); ++k) {
      if (id[k] < 0 || !conference.isActive(id[k])) continue;
      conference.settings(id[k]) = parts[k].settings;
      in[static_cast<size_t>(id[k])] = parts[k].input.data() + at;
    }
    conference.process(in.data(), out.left.data() + at, out.right.data() + at, n);
    at += static_cast<size_t>(n);
  }
  if (ids != nullptr) *ids = id;
  return out;
}

// One talker alone in a session at the conference's rate, from the block
// the conference started it in: silence before (48 kHz: the frames of that
// block before its first), its input, then silence to the end.
Stereo renderAlone(double rate, const Part& part, size_t lead_in) {
  HostSession session(rate, BlurStage::kBuilt);
  session.settings() = part.settings;
  const size_t frames = part.input.size();
  Stereo out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  std::vector<float> in(lead_in, 0.0f);
  in.insert(in.end(), part.input.begin() + static_cast<std::ptrdiff_t>(part.from), part.input.end());
  std::vector<float> left(in.size()), right(in.size());
  size_t at = 0;
  for (const int32_t n : randomCalls(in.size(), 700, 5)) {
    session.process(in.data() + at, left.data() + at, right.data() + at, n);
    at += static_cast<size_t>(n);
  }
  std::copy(left.begin() + static_cast<std::ptrdiff_t>(lead_in), left.end(),
            out.left.begin() + static_cast<std::ptrdiff_t>(part.from));
  std::copy(right.begin() + static_cast<std::ptrdiff_t>(lead_in), right.end(),
            out.right.begin() + static_cast<std::ptrdiff_t>(part.from));
  return out;
}

// Summed in the talkers' id order, as the conference sums them.
Stereo sumInIdOrder(const std::vector<Stereo>& alone, const std::vector<int32_t>& ids) {
  std::vector<size_t> order(alone.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ids[a] < ids[b]; });
  Stereo sum{std::vector<float>(alone[0].left.size(), 0.0f), std::vector<float>(alone[0].left.size(), 0.0f)};
  for (size_t k : order) {
    for (size_t i = 0; i < sum.left.size(); ++i) {
      sum.left[i] += alone[k].left[i];
      sum.right[i] += alone[k].right[i];
    }
  }
  return sum;
}

// Three talkers (a mask, the reverb, the blur), one joining mid-block and
// one leaving mid-block, then a fourth taking the slot the third rang out
// of: every sample equals the sum of four sessions of their own.
TEST(Conference, At48kHzTheMixIsTheSumOfItsTalkersSessionsBitForBit) {
  const size_t frames = 4 * 48000;
  std::vector<Part> parts = scene(frames);
  Part fourth;
  fourth.input = test::noise(frames, 49);
  for (float& x : fourth.input) x *= 0.2f;
  fourth.settings.azimuth_deg = 100.0f;
  fourth.settings.reverb = true;
  // After the third's tail (the delay and 8288 frames) has rung out.
  fourth.from = parts[2].until + 12000;
  fourth.until = frames;
  std::fill(fourth.input.begin(), fourth.input.begin() + static_cast<std::ptrdiff_t>(fourth.from), 0.0f);
  parts.push_back(fourth);

  Conference conference(48000.0, 3, BlurStage::kBuilt);
  std::vector<int32_t> ids;
  const Stereo mix = renderConference(conference, parts, 7, &ids);
  EXPECT_EQ(ids[3], ids[2]) << "the fourth takes the slot the third left";
  std::vector<Stereo> alone;
  for (const Part& p : parts) alone.push_back(renderAlone(48000.0, p, p.from % kBlockFrames));
  const Stereo sum = sumInIdOrder(alone, ids);
  for (size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(mix.left[i], sum.left[i]) << i;
    ASSERT_EQ(mix.right[i], sum.right[i]) << i;
  }
  EXPECT_EQ(conference.latencyFrames(), SourceSession::kLatencyFrames);
  EXPECT_EQ(conference.sounding(), 3);
}

// Away from 48 kHz the talkers' sessions run at 48 kHz behind their own
// input resamplers, on the conference's block grid, and the mix goes
// through one output resampler: the same sound as a session per talker at
// the host's rate, moved by the difference of the reported delays, to
// within the resamplers' rounding and what the engine's blocks falling
// elsewhere on the signal change. The talkers' input resamplers differ (the
// conference's polyphase filters against libsoxr), so the talkers carry
// noise in both pass bands, below the compressors' threshold (where the
// two resamplers' few 1e-5 would be amplified). What the engine's blocks
// change is little in this scene: talkers at
// 1 m, whose gains do not glide block by block, and flat masks, whose
// frames still leave up to 6e-4 of the peak at 48 kHz (1.4e-3 with the
// resamplers); but the block in which a joining talker's head response and
// reverberation fade in from silence differs more, and the two blocks
// after each join are left out.
TEST(Conference, AtEveryRateTheMixIsTheSumOfSessionsAtThatRateAtTheReportedDelay) {
  for (const double rate : kHostRatesHz) {
    SCOPED_TRACE(rate);
    const auto frames = static_cast<size_t>(1.5 * rate);
    std::vector<Part> parts = scene(frames, rate);
    for (Part& p : parts) {
      p.settings.mask_angle_deg = 180.0f;
      p.settings.distance_m = 1.0f;
    }
    Conference conference(rate, 3, BlurStage::kBuilt);
    std::vector<int32_t> ids;
    const Stereo mix = renderConference(conference, parts, 11, &ids);
    EXPECT_EQ(conference.shortfallFrames(), 0);

    const int32_t single_latency = HostSession(rate, BlurStage::kBuilt).latencyFrames();
    const auto shift = static_cast<ptrdiff_t>(conference.latencyFrames()) - single_latency;
    std::vector<Stereo> alone;
    for (const Part& p : parts) alone.push_back(renderAlone(rate, p, 0));
    const Stereo sum = sumInIdOrder(alone, ids);
    // From the reverberation's start (the adapter's block and the
    // convolvers' 96 frames) to two blocks after the direct path's.
    const auto reverb_ahead = static_cast<size_t>((kBlockFrames + 96) * rate / kSampleRate);
    const auto fade = static_cast<size_t>(std::ceil(2 * kBlockFrames * rate / kSampleRate));
    const auto fading = [&](size_t i) {
      for (const Part& p : parts) {
        const size_t heard = p.from + static_cast<size_t>(conference.latencyFrames());
        if (p.from > 0 && i + 64 + reverb_ahead >= heard && i < heard + fade + 64) return true;
      }
      return false;
    };
    float worst = 0.0f, peak = 0.0f;
    // Both renderings from their starts to their ends, the one moved by the
    // difference of the delays.
    const auto end = static_cast<size_t>(static_cast<ptrdiff_t>(frames) + std::min<ptrdiff_t>(shift, 0));
    for (size_t i = static_cast<size_t>(std::max<ptrdiff_t>(shift, 0)); i < end; ++i) {
      if (fading(i)) continue;
      const size_t j = static_cast<size_t>(static_cast<ptrdiff_t>(i) - shift);
      worst = std::max({worst, std::fabs(mix.left[i] - sum.left[j]), std::fabs(mix.right[i] - sum.right[j])});
      peak = std::max({peak, std::fabs(sum.left[j]), std::fabs(sum.right[j])});
    }
    std::printf("%6.0f Hz: latency %d frames (%.1f ms; a session's %d), worst difference %.2g of the peak\n", rate,
                conference.latencyFrames(), 1000.0 * conference.latencyFrames() / rate, single_latency,
                worst / peak);
    ASSERT_GT(peak, 0.05f);
    EXPECT_LE(worst, 2.5e-3f * peak);
  }
}

// The shared room: below the compressors' threshold, with gains that do not
// glide (talkers at 1 m), one convolution of the talkers' weighted inputs
// is the sum of their own rooms up to rounding (1.6e-7 of the peak): the
// reverberation gains apply, a blurred talker sends nothing (its reverb
// would be skipped), and the room comes out at the same delay, but for the
// 256 frames in which a joining talker's own room fades in. Without the
// reverb the mixes differ by far more.
TEST(Conference, BelowTheCompressorsASharedRoomSoundsAsTheTalkersOwnRooms) {
  const size_t frames = 3 * 48000;
  std::vector<Part> parts = scene(frames);
  for (Part& p : parts) {
    for (float& x : p.input) x *= 0.25f;  // -30 dBFS
    p.settings.distance_m = 1.0f;
    p.settings.reverb = true;
  }
  parts[0].settings.reverb_gain = 0.3f;
  parts[1].settings.reverb_gain = 1.0f;
  const auto render = [&](Conference::Room room, bool reverb) {
    std::vector<Part> scene_parts = parts;
    for (Part& p : scene_parts) p.settings.reverb = reverb;
    Conference conference(48000.0, 3, BlurStage::kBuilt, room);
    return renderConference(conference, scene_parts, 19);
  };
  const Stereo own = render(Conference::Room::kPerTalker, true);
  const Stereo shared = render(Conference::Room::kShared, true);
  const Stereo dry = render(Conference::Room::kShared, false);
  float worst = 0.0f, peak = 0.0f, wet = 0.0f;
  for (size_t i = 0; i < frames; ++i) {
    // A talker's own room fades in from silence over 256 frames when it
    // joins (96 frames into its first block out); the shared room has long
    // faded in.
    const size_t join = parts[1].from + kBlockFrames + 96;
    if (i + 64 < join || i >= join + 256 + 64) {
      worst = std::max({worst, std::fabs(shared.left[i] - own.left[i]), std::fabs(shared.right[i] - own.right[i])});
    }
    wet = std::max({wet, std::fabs(dry.left[i] - own.left[i]), std::fabs(dry.right[i] - own.right[i])});
    peak = std::max({peak, std::fabs(own.left[i]), std::fabs(own.right[i])});
  }
  std::printf("shared against own rooms: worst %.2g of the peak; the rooms themselves %.2g\n", worst / peak,
              wet / peak);
  EXPECT_LE(worst, 1e-5f * peak);
  EXPECT_GE(wet, 0.1f * peak);
}

// A click from one talker comes out on the mix at the reported delay at
// every rate (straight ahead, the left ear's peak within 2 ms after it).
TEST(Conference, AClickComesOutAtTheReportedDelayAtEveryRate) {
  for (const double rate : kHostRatesHz) {
    SCOPED_TRACE(rate);
    Conference conference(rate, 2, BlurStage::kOnFirstUse);
    const int32_t quiet = conference.add();
    const int32_t talker = conference.add();
    ASSERT_GE(quiet, 0);
    ASSERT_GE(talker, 0);
    const auto frames = static_cast<size_t>(rate);
    std::vector<float> click(frames, 0.0f), left(frames), right(frames);
    const size_t at = frames / 4 + 3;
    click[at] = 0.5f;
    std::vector<const float*> in(2, nullptr);
    for (size_t done = 0; done < frames; done += 999) {
      const auto n = static_cast<int32_t>(std::min<size_t>(999, frames - done));
      in[static_cast<size_t>(talker)] = click.data() + done;
      conference.process(in.data(), left.data() + done, right.data() + done, n);
    }
    EXPECT_EQ(conference.shortfallFrames(), 0);
    const auto peak = static_cast<size_t>(
        std::max_element(left.begin(), left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
        left.begin());
    const size_t expected = at + static_cast<size_t>(conference.latencyFrames());
    EXPECT_GE(peak, expected);
    EXPECT_LE(peak, expected + static_cast<size_t>(0.002 * rate));
  }
}

// Slots: a full conference refuses another talker; a removed talker keeps
// its slot while it rings out (the delay, the reverberation's tail), then
// the slot is free again.
TEST(Conference, ARemovedTalkersSlotIsFreeOnceItHasRungOut) {
  Conference conference(48000.0, 2, BlurStage::kOnFirstUse);
  const int32_t a = conference.add();
  const int32_t b = conference.add();
  EXPECT_EQ(conference.add(), -1);
  conference.remove(a);
  EXPECT_FALSE(conference.isActive(a));
  EXPECT_TRUE(conference.isActive(b));
  EXPECT_EQ(conference.add(), -1);
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  std::vector<const float*> in(2, nullptr);
  const int32_t ring_out = SourceSession::kLatencyFrames + SpatialAudioProcessor::kRingOutFrames;
  int32_t blocks = 0;
  while (conference.sounding() == 2) {
    conference.process(in.data(), left.data(), right.data(), kBlockFrames);
    ++blocks;
  }
  EXPECT_GE(blocks * kBlockFrames, ring_out);
  EXPECT_LE(blocks * kBlockFrames, ring_out + kBlockFrames);
  EXPECT_EQ(conference.add(), a);
}

// Talkers joining and leaving on the audio thread, every control moving on
// every call, calls of 1 to 2000 frames: not a heap call, and no FIFO runs
// dry, at 48 kHz and at a resampled audio and voice rate, with a room per
// talker and with a shared room.
TEST(Conference, TalkersJoinAndLeaveWhileItRunsWithoutAllocating) {
  for (const auto& [rate, room] : {std::pair{48000.0, Conference::Room::kPerTalker},
                                   std::pair{44100.0, Conference::Room::kPerTalker},
                                   std::pair{16000.0, Conference::Room::kPerTalker},
                                   std::pair{48000.0, Conference::Room::kShared},
                                   std::pair{44100.0, Conference::Room::kShared}}) {
    SCOPED_TRACE(testing::Message() << rate << (room == Conference::Room::kShared ? " shared room" : ""));
    constexpr int32_t kCapacity = 6;
    Conference conference(rate, kCapacity, BlurStage::kBuilt, room);
    const std::vector<float> talk = test::noise(4096, 3);
    std::vector<float> left(2000), right(2000);
    std::vector<const float*> in(kCapacity, talk.data());
    const std::vector<int32_t> calls = randomCalls(6 * 48000, 2000, 13);
    size_t allocations = 0, joined = 0, left_ = 0;
    uint32_t seed = 17;
    {
      velto::test::AllocationCounter counter;
      for (size_t c = 0; c < calls.size(); ++c) {
        seed = seed * 1664525u + 1013904223u;
        if (seed % 7 == 0) {
          if (conference.add() >= 0) ++joined;
        } else if (seed % 7 == 1) {
          const auto id = static_cast<int32_t>((seed >> 8) % kCapacity);
          if (conference.isActive(id)) {
            conference.remove(id);
            ++left_;
          }
        }
        for (int32_t id = 0; id < kCapacity; ++id) {
          if (!conference.isActive(id)) continue;
          SourceSettings& s = conference.settings(id);
          s.azimuth_deg = static_cast<float>((c * 13 + static_cast<size_t>(id) * 50) % 360);
          s.distance_m = 1.0f + static_cast<float>(c % 9);
          s.reverb = (c / 5 + static_cast<size_t>(id)) % 2 == 0;
          s.blur = (c / 11) % 3 == 0;
          s.mask_angle_deg = static_cast<float>(c % 180);
        }
        conference.process(in.data(), left.data(), right.data(), std::min(calls[c], 2000));
      }
      allocations = counter.allocations() + counter.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(joined, 10u);
    EXPECT_GT(left_, 10u);
    EXPECT_EQ(conference.shortfallFrames(), 0);
  }
}

}  // namespace
}  // namespace velto::session
