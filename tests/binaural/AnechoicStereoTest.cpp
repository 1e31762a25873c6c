#include "binaural/AnechoicStereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "binaural/HrirDatabase.h"
#include "binaural/HrirSet.h"
#include "data/HrirTable.h"
#include "dsp/AudioBlock.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

constexpr int kDelay = 96;       // convolver staging delay
constexpr int kFadeSamples = 256;

// A record holds the left ear's taps first and the right ear's from index kHrirTaps on.
std::vector<float> record(float azimuth, float elevation) {
  std::vector<float> r(data::kHrirRecordSamples);
  HrirDatabase::lookup(azimuth, elevation, data::kHrirRecordSamples, r.data());
  return r;
}

using test::Stereo;

std::vector<float> whiteNoise(std::size_t n, unsigned seed) { return test::gaussianNoise(n, seed, 0.1f); }

Stereo render(AnechoicStereo& a, const std::vector<float>& in) {
  Stereo out(in.size());
  for (std::size_t at = 0; at + kBlockFrames <= in.size(); at += kBlockFrames)
    a.process(test::block(&in[at]), test::block(&out.left[at]), test::block(&out.right[at]));
  return out;
}

// This is a sum, not a mean, so only the difference between equally long signals says something
// about level.
double energyDb(const std::vector<float>& x, std::size_t from) {
  double e = 0;
  for (std::size_t i = from; i < x.size(); ++i) e += double(x[i]) * x[i];
  return 10 * std::log10(e);
}

// Lag (samples) by which b trails a, from the cross-correlation peak.
int lagOf(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, int max_lag) {
  int best = 0;
  double best_value = -1e300;
  for (int lag = -max_lag; lag <= max_lag; ++lag) {
    double acc = 0;
    // The margin of max_lag at both ends keeps i + lag inside b for either sign and gives each lag
    // the same number of products. When b trails a, b[i + lag] lines up with a[i] at a positive
    // lag.
    for (std::size_t i = from + max_lag; i + max_lag < a.size(); ++i) acc += double(a[i]) * b[i + lag];
    if (acc > best_value) best_value = acc, best = lag;
  }
  return best;
}

// First tap of at least a fifth of the ear's peak.
int onset(const float* taps) {
  const float peak = std::fabs(*std::max_element(taps, taps + data::kHrirTaps,
                                                 [](float x, float y) { return std::fabs(x) < std::fabs(y); }));
  // The peak tap passes its own threshold, so finite taps never lead to the -1 below.
  for (int t = 0; t < data::kHrirTaps; ++t)
    if (std::fabs(taps[t]) >= 0.2f * peak) return t;
  return -1;
}

TEST(AnechoicStereo, FreshImpulseRendersTheFrontalRecordFadingIn) {
  AnechoicStereo a(kSampleRate);
  std::vector<float> in(kBlockFrames, 0.0f), left(kBlockFrames), right(kBlockFrames);
  in[0] = 1.0f;
  a.process(test::block(in.data()), test::block(left.data()), test::block(right.data()));
  const auto frontal = record(0.0f, 0.0f);
  PartitionedConvolver shape(100, kPartitionSize, 256, 4);
  for (int i = 0; i < kBlockFrames; ++i) {
    const int t = i - kDelay;
    const bool tap = t >= 0 && t < data::kHrirTaps;
    const float w = tap ? shape.fadeIn(0)[t] : 0.0f;
    ASSERT_NEAR(left[i], tap ? w * frontal[t] : 0.0f, 1e-6f) << i;
    ASSERT_NEAR(right[i], tap ? w * frontal[data::kHrirTaps + t] : 0.0f, 1e-6f) << i;
  }
}

TEST(AnechoicStereo, LateralSourcesAreLouderAndEarlierOnTheirSide) {
  struct Case { float azimuth; bool left_leads; };
  for (const Case c : {Case{90.0f, true}, Case{270.0f, false}, Case{-90.0f, false}}) {
    AnechoicStereo a(kSampleRate);
    a.setPosition(c.azimuth, 0.0f);
    const auto out = render(a, whiteNoise(kBlockFrames * 40, 3));
    // Skips the staging delay, the fade-in and one full response length, so that the sums see only
    // the settled filter.
    const std::size_t settled = kDelay + kFadeSamples + data::kHrirTaps;
    const double ild = energyDb(out.left, settled) - energyDb(out.right, settled);
    EXPECT_NEAR(std::fabs(ild), 14.0, 1.5) << c.azimuth;
    EXPECT_EQ(ild > 0, c.left_leads) << c.azimuth;

    // White noise: the level difference is that of the record's two ears.
    const auto r = record(c.azimuth, 0.0f);
    const std::vector<float> left_taps(r.begin(), r.begin() + data::kHrirTaps), right_taps(r.begin() + data::kHrirTaps, r.end());
    EXPECT_NEAR(ild, energyDb(left_taps, 0) - energyDb(right_taps, 0), 0.5) << c.azimuth;

    // Positive when the right ear is later, the same sign lagOf gives with the left ear passed
    // first.
    const int expected_delay = onset(&r[data::kHrirTaps]) - onset(&r[0]);  // right minus left
    const int lag = lagOf(out.left, out.right, settled, 50);
    EXPECT_NEAR(lag, expected_delay, 2) << c.azimuth;
    // Agreement with the record would also hold if both delays were tiny; this demands a clear one
    // between the ears.
    EXPECT_GT(std::abs(lag), 25) << c.azimuth;
  }
}

TEST(AnechoicStereo, UpperPoleLoadsTheCapRecordIntoBothEars) {
  AnechoicStereo a(kSampleRate);
  // At the pole the azimuth of 123 should have no influence: the expected samples come from record
  // 64 of the table.
  a.setPosition(123.0f, 90.0f);
  std::vector<float> in(kBlockFrames * 3, 0.0f);
  in[kBlockFrames] = 1.0f;  // after the fade has run in the first call
  const auto out = render(a, in);
  for (int t = 0; t < data::kHrirTaps; ++t) {
    const int16_t l = data::kHrirResponses[64 * data::kHrirRecordSamples + t];
    const int16_t r = data::kHrirResponses[64 * data::kHrirRecordSamples + data::kHrirTaps + t];
    // Positive samples are divided by 32767 and the others by 32768, so that the extremes map to
    // exactly 1 and -1.
    ASSERT_NEAR(out.left[kBlockFrames + kDelay + t], l > 0 ? l / 32767.0f : l / 32768.0f, 1e-6f) << t;
    ASSERT_NEAR(out.right[kBlockFrames + kDelay + t], r > 0 ? r / 32767.0f : r / 32768.0f, 1e-6f) << t;
  }
}

TEST(AnechoicStereo, DistanceIsApproachedOneStepPerBlock) {
  AnechoicStereo a(kSampleRate);
  EXPECT_EQ(a.setDistance(2.0f), 0);
  EXPECT_EQ(a.gain(), 1.0f);  // the current block's gain is left alone
  std::vector<float> in(kBlockFrames, 0.0f), left(kBlockFrames), right(kBlockFrames);
  a.process(test::block(in.data()), test::block(left.data()), test::block(right.data()));
  EXPECT_NEAR(a.gain(), 0.995f, 5e-4f);
  a.process(test::block(in.data()), test::block(left.data()), test::block(right.data()));
  EXPECT_NEAR(a.gain(), 0.990f, 5e-4f);
  for (int b = 2; b < 480; ++b) a.process(test::block(in.data()), test::block(left.data()), test::block(right.data()));
  EXPECT_NEAR(a.gain(), 0.505f, 1e-3f);
}

TEST(AnechoicStereo, RejectedDistancePrintsTheMessage) {
  AnechoicStereo a(kSampleRate);
  testing::internal::CaptureStdout();
  // 0.4 is refused and 0.6 below is accepted, so the lower limit lies between them. A refusal must
  // leave the distance at its earlier value.
  EXPECT_EQ(a.setDistance(0.4f), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[VeltoRTC::AnechoicStereo::setDistance]Invalid distance value = 0.400000");
  EXPECT_EQ(a.distance(), 1.0f);
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.setDistance(0.6f), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(a.distance(), 0.6f);
}

// Largest sample-to-sample step of x from `from` on.
float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float step = 0.0f;
  // Steps are taken within [from, to) only; the one leading into x[from] is not counted.
  for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
  return step;
}

TEST(AnechoicStereo, DirectionChangeIsClickFree) {
  // A low tone has small steps of its own, so a hard switch between a loud,
  // early ear and a quiet, late one would stand out as a step many times larger.
  const int blocks = 12, change_block = 6;
  std::vector<float> in(kBlockFrames * blocks);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(2.0 * M_PI * 150.0 * i / double(kSampleRate));

  AnechoicStereo a(kSampleRate);
  a.setPosition(90.0f, 0.0f);
  Stereo out(in.size());
  for (int b = 0; b < blocks; ++b) {
    if (b == change_block) a.setPosition(270.0f, 0.0f);
    const int at = b * kBlockFrames;
    a.process(test::block(&in[at]), test::block(&out.left[at]), test::block(&out.right[at]));
  }
  const std::size_t change = change_block * kBlockFrames;
  float steady = 0.0f;
  for (const auto* ear : {&out.left, &out.right}) {
    steady = std::max({steady, largestStep(*ear, 2 * kBlockFrames, change),
                       largestStep(*ear, change + kBlockFrames, ear->size())});
  }

  // The fixture: the same switch without a fade (responses swapped at one sample).
  const auto before = record(90.0f, 0.0f), after = record(270.0f, 0.0f);
  std::vector<float> hard(in.size(), 0.0f);
  const std::size_t swap = change - 32 + kDelay;  // where the filtered switch lands in the output
  for (std::size_t n = kDelay; n < in.size(); ++n) {
    const auto& h = n < swap ? before : after;
    double acc = 0;
    for (int k = 0; k < data::kHrirTaps && k + kDelay <= static_cast<int>(n); ++k) acc += h[k] * in[n - kDelay - k];
    hard[n] = float(acc);
  }
  ASSERT_GT(largestStep(hard, change - kBlockFrames, change + kBlockFrames), 3.0f * steady);

  // The window's own slope adds a little to the tone's steps while it fades.
  EXPECT_LE(largestStep(out.left, change - kBlockFrames, change + kBlockFrames), 1.25f * steady);
  EXPECT_LE(largestStep(out.right, change - kBlockFrames, change + kBlockFrames), 1.25f * steady);
}

TEST(AnechoicStereo, SameDirectionAgainIsInaudible) {
  const auto in = whiteNoise(kBlockFrames * 8, 5);
  AnechoicStereo plain(kSampleRate), repeated(kSampleRate);
  plain.setPosition(40.0f, 10.0f);
  repeated.setPosition(40.0f, 10.0f);
  Stereo a(in.size()), b = a;
  for (int blk = 0; blk < 8; ++blk) {
    if (blk == 4) repeated.setPosition(40.0f, 10.0f);
    const int at = blk * kBlockFrames;
    plain.process(test::block(&in[at]), test::block(&a.left[at]), test::block(&a.right[at]));
    repeated.process(test::block(&in[at]), test::block(&b.left[at]), test::block(&b.right[at]));
  }
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(a.left[i], b.left[i], 0.0031f * std::fabs(a.left[i]) + 1e-6f);
}

// A renderer on a set of its own looks up every record in that set: the
// frontal record it starts from, each direction, and the frontal record a
// restart fades from again. The built-in records with their polarity
// inverted render the built-in renderer's output inverted, also across a
// restart (the frontal record is the same on both
// ears, so swapping the ears would not tell).
TEST(AnechoicStereo, ARendererOnAGivenSetLooksUpEveryRecordInIt) {
  std::vector<int16_t> inverted(data::kHrirResponses, data::kHrirResponses + data::kHrirCount * data::kHrirRecordSamples);
  for (int16_t& v : inverted) v = static_cast<int16_t>(-v);
  const std::shared_ptr<const HrirSet> set =
      HrirSet::fromTable(inverted, std::vector<int32_t>(data::kHrirCellRuns, data::kHrirCellRuns + data::kHrirCellRunsLength));
  AnechoicStereo own(kSampleRate, set), built_in(kSampleRate);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> in(kBlockFrames), ol(kBlockFrames), orr(kBlockFrames), bl(kBlockFrames), br(kBlockFrames);
  const auto compare = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      for (float& v : in) v = dist(rng);
      own.process(test::block(in.data()), test::block(ol.data()), test::block(orr.data()));
      built_in.process(test::block(in.data()), test::block(bl.data()), test::block(br.data()));
      // Negated, a positive stored sample becomes a float over 32768 where it
      // was over 32767: each tap the same to 3e-5, each block to 1e-3 of its peak.
      float worst = 0.0f, peak = 0.0f;
      for (int i = 0; i < kBlockFrames; ++i) {
        worst = std::max({worst, std::fabs(ol[i] + bl[i]), std::fabs(orr[i] + br[i])});
        peak = std::max({peak, std::fabs(bl[i]), std::fabs(br[i])});
      }
      ASSERT_LE(worst, 1e-3f * peak) << "block " << b;
    }
  };
  compare(3);
  for (AnechoicStereo* r : {&own, &built_in}) r->setPosition(200.0f, 0.0f);
  compare(3);
  for (AnechoicStereo* r : {&own, &built_in}) {
    r->setPosition(80.0f, 10.0f);
    r->reset();
  }
  compare(3);
  EXPECT_THROW(AnechoicStereo(kSampleRate, nullptr), std::bad_alloc);
}

// A set swapped in mid-stream fades in as a direction change does: the
// built-in records against their own negation, the hardest switch there is
// (a hard one would step by twice the tone's swing). Once faded, the
// renderer plays the direction's record of the new set; the set it had
// comes back to the caller; a null set changes no bit.
TEST(AnechoicStereo, ASetSwappedInMidStreamFadesInWithoutAClick) {
  std::vector<int16_t> inverted(data::kHrirResponses, data::kHrirResponses + data::kHrirCount * data::kHrirRecordSamples);
  for (int16_t& v : inverted) v = static_cast<int16_t>(-v);
  const std::shared_ptr<const HrirSet> set =
      HrirSet::fromTable(inverted, std::vector<int32_t>(data::kHrirCellRuns, data::kHrirCellRuns + data::kHrirCellRunsLength));
  const int blocks = 12, change_block = 6;
  std::vector<float> in(kBlockFrames * blocks);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(2.0 * M_PI * 150.0 * i / double(kSampleRate));

  AnechoicStereo swapped(kSampleRate), built_in(kSampleRate), null_swapped(kSampleRate);
  Stereo out(in.size()), reference(in.size()), unchanged(in.size());
  for (AnechoicStereo* r : {&swapped, &built_in, &null_swapped}) r->setPosition(90.0f, 0.0f);
  for (int b = 0; b < blocks; ++b) {
    if (b == change_block) {
      std::shared_ptr<const HrirSet> incoming = set, none;
      swapped.swapHrirs(incoming);
      ASSERT_NE(incoming, nullptr);
      EXPECT_TRUE(incoming->isBuiltIn());
      EXPECT_EQ(swapped.hrirs(), set);
      null_swapped.swapHrirs(none);
      EXPECT_EQ(none, nullptr);
      EXPECT_TRUE(null_swapped.hrirs()->isBuiltIn());
    }
    const int at = b * kBlockFrames;
    swapped.process(test::block(&in[at]), test::block(&out.left[at]), test::block(&out.right[at]));
    built_in.process(test::block(&in[at]), test::block(&reference.left[at]), test::block(&reference.right[at]));
    null_swapped.process(test::block(&in[at]), test::block(&unchanged.left[at]), test::block(&unchanged.right[at]));
  }
  EXPECT_EQ(unchanged.left, reference.left);
  EXPECT_EQ(unchanged.right, reference.right);

  const std::size_t change = change_block * kBlockFrames;
  for (const auto& [ear, ref] : {std::pair{&out.left, &reference.left}, std::pair{&out.right, &reference.right}}) {
    const float steady = std::max(largestStep(*ref, 2 * kBlockFrames, change), largestStep(*ref, change, ref->size()));
    EXPECT_LE(largestStep(*ear, change - kBlockFrames, change + 2 * kBlockFrames), 1.25f * steady);
    // After the fade, the negated records' output: the same to 1e-3 of its
    // peak (a positive stored sample is over 32767, its negation over 32768).
    float worst = 0.0f, peak = 0.0f;
    for (std::size_t i = change + kBlockFrames; i < ear->size(); ++i) {
      worst = std::max(worst, std::fabs((*ear)[i] + (*ref)[i]));
      peak = std::max(peak, std::fabs((*ref)[i]));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(worst, 1e-3f * peak);
  }
}

}  // namespace
}  // namespace velto
