#include "engine/SpatialAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "binaural/HrirSet.h"
#include "data/HrirTable.h"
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

// Energy in dB of both ears over a second of uniform noise, after the
// first quarter second (the mask's and the convolver's delays).
double noiseLevelDb(SpatialAudioProcessor& p) {
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
  uint32_t state = 5;
  double energy = 0.0;
  for (int block = 0; block < 100; ++block) {
    for (float& x : in) x = static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f;
    for (float& x : in) x *= 0.1f;  // -20 dBFS peaks: below the compressors' threshold
    p.process(in.data(), left.data(), right.data(), kBlockFrames);
    if (block < 25) continue;
    for (int i = 0; i < kBlockFrames; ++i) energy += double(left[i]) * left[i] + double(right[i]) * right[i];
  }
  return 10.0 * std::log10(energy);
}

TEST(SpatialAudioProcessor, FreshInstanceHasNoEqualiserZoneUntilAPositionIsSent) {
  // Straight ahead's HRIR pair from the start, but the direction equaliser
  // is designed by op 1 only: sending (0, 0) to a fresh instance adds the
  // front zone's sections, which lift noise by about 2.2 dB.
  SpatialAudioProcessor fresh, sent, sent_twice;
  ASSERT_EQ(sent.setPosition(0.0f, 0.0f), 0);
  ASSERT_EQ(sent_twice.setPosition(0.0f, 0.0f), 0);
  ASSERT_EQ(sent_twice.setPosition(0.0f, 0.0f), 0);
  const double fresh_db = noiseLevelDb(fresh), sent_db = noiseLevelDb(sent);
  std::printf("noise through a fresh instance %.2f dB, after op 1 (0, 0) %.2f dB: %+.2f dB\n", fresh_db, sent_db,
              sent_db - fresh_db);
  EXPECT_NEAR(sent_db - fresh_db, 2.2, 0.3);
  EXPECT_EQ(noiseLevelDb(sent_twice), sent_db);
}

TEST(SpatialAudioProcessor, TheCompressorsAreNoLimiterFullScaleNoiseAtTheSidePeaksAboveFullScale) {
  // One run of the header's measurement: 2 s of full-scale uniform noise
  // (this generator's, seed 9) at 90 degrees peaks at +0.9 dBFS. Starts from
  // silence go higher (up to +4.1 over a thousand), other signals higher or
  // lower; the host limits its mix.
  SpatialAudioProcessor p;
  ASSERT_EQ(p.setPosition(90.0f, 0.0f), 0);
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
  uint32_t state = 9;
  float peak = 0.0f;
  for (int block = 0; block < 200; ++block) {
    for (float& x : in) x = static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f;
    p.process(in.data(), left.data(), right.data(), kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  }
  const double peak_dbfs = 20.0 * std::log10(peak);
  std::printf("full-scale uniform noise at 90 degrees peaks at %+.2f dBFS\n", peak_dbfs);
  EXPECT_GT(peak, 1.0f);
  EXPECT_NEAR(peak_dbfs, 0.9, 0.1);
}

// What a front end drains at the end of a stream: after the last input
// block, everything but a rounding's worth (-120 dB of the peak: the
// equaliser's and the shelf's recursions never reach exactly 0) comes out
// within ringOutFrames(), the short figure while the reverberation does not
// run, the long one while it does.
TEST(SpatialAudioProcessor, AStreamsOutputEndsWithinTheRingOutOfItsSettings) {
  struct Case {
    const char* name;
    bool reverb, blur;
    float mask_angle_deg;
    int32_t ring_out;
  };
  const Case cases[] = {
      {"dry", false, false, 180.0f, SpatialAudioProcessor::kDirectRingOutFrames},
      {"the strongest mask", false, false, 0.0f, SpatialAudioProcessor::kDirectRingOutFrames},
      {"blur and the strongest mask", false, true, 0.0f, SpatialAudioProcessor::kBlurRingOutFrames},
      {"reverb", true, false, 180.0f, SpatialAudioProcessor::kRingOutFrames},
  };
  for (const Case& c : cases) {
    SpatialAudioProcessor p;
    ASSERT_EQ(p.setPosition(180.0f, 0.0f), 0);
    ASSERT_EQ(p.setMaskAngle(c.mask_angle_deg), 0);
    ASSERT_EQ(p.setFlag(SpatialAudioProcessor::kReverbFlag, c.reverb), 0);
    ASSERT_EQ(p.setFlag(SpatialAudioProcessor::kBlurFlag, c.blur), 0);
    EXPECT_EQ(p.ringOutFrames(), c.ring_out) << c.name;
    constexpr int kInputBlocks = 20, kAfterBlocks = 30;
    std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
    uint32_t state = 5;
    float peak = 0.0f, late = 0.0f;
    for (int block = 0; block < kInputBlocks + kAfterBlocks; ++block) {
      for (float& x : in) {
        x = block < kInputBlocks ? static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f
                                 : 0.0f;
      }
      p.process(in.data(), left.data(), right.data(), kBlockFrames);
      for (int i = 0; i < kBlockFrames; ++i) {
        const float v = std::max(std::fabs(left[i]), std::fabs(right[i]));
        const int64_t after_input = int64_t{block - kInputBlocks} * kBlockFrames + i;
        float& seen = after_input < c.ring_out ? peak : late;
        seen = std::max(seen, v);
      }
    }
    EXPECT_LT(late, 1e-6f * peak) << c.name << ": " << late << " after the ring-out, peak " << peak;
  }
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

// Both ears of a source moving around the head (a new direction every
// block) with reverb and blur on, rendered by an engine on the given set.
std::vector<float> movingSource(SpatialAudioProcessor& p) {
  p.setFlag(SpatialAudioProcessor::kReverbFlag, true);
  p.setDistance(2.0f);
  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames), out;
  for (int block = 0; block < 60; ++block) {
    p.setPosition(static_cast<float>(block * 37 % 360), static_cast<float>(block * 11 % 181 - 90));
    if (block == 30) p.setFlag(SpatialAudioProcessor::kBlurFlag, true);
    for (int i = 0; i < kBlockFrames; ++i) in[i] = 0.2f * std::sin(0.031f * static_cast<float>(block * kBlockFrames + i));
    p.process(in.data(), left.data(), right.data(), kBlockFrames);
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
  }
  return out;
}

// An engine given a set renders with it and with nothing else of its own:
// given a set of its own made from the built-in records and runs, it
// renders the built-in engine's bits.
TEST(SpatialAudioProcessor, AnEngineOnAGivenSetRendersWithThatSet) {
  SpatialAudioProcessor built_in;
  const std::vector<int16_t> records(data::kHrirResponses, data::kHrirResponses + data::kHrirCount * data::kHrirRecordSamples);
  const std::vector<int32_t> runs(data::kHrirCellRuns, data::kHrirCellRuns + data::kHrirCellRunsLength);
  SpatialAudioProcessor own(HrirSet::fromTable(records, runs));
  EXPECT_EQ(movingSource(own), movingSource(built_in));
  // The right ear's records in place of the left's: another set, another sound.
  std::vector<int16_t> swapped = records;
  for (int r = 0; r < data::kHrirCount; ++r)
    std::swap_ranges(swapped.begin() + r * data::kHrirRecordSamples, swapped.begin() + r * data::kHrirRecordSamples + data::kHrirTaps,
                     swapped.begin() + r * data::kHrirRecordSamples + data::kHrirTaps);
  SpatialAudioProcessor mirrored(HrirSet::fromTable(swapped, runs));
  SpatialAudioProcessor reference;
  EXPECT_NE(movingSource(mirrored), movingSource(reference));
  EXPECT_THROW(SpatialAudioProcessor(std::shared_ptr<const HrirSet>()), std::bad_alloc);
}

// Every engine built on a set holds it, read-only: it lives as long as the
// last of them, whoever made it.
TEST(SpatialAudioProcessor, EnginesOnOneSetShareItUntilTheLastIsGone) {
  const std::vector<int16_t> records(data::kHrirResponses, data::kHrirResponses + data::kHrirCount * data::kHrirRecordSamples);
  const std::vector<int32_t> runs(data::kHrirCellRuns, data::kHrirCellRuns + data::kHrirCellRunsLength);
  std::shared_ptr<const HrirSet> set = HrirSet::fromTable(records, runs);
  const std::weak_ptr<const HrirSet> watch = set;
  auto first = std::make_unique<SpatialAudioProcessor>(set);
  auto second = std::make_unique<SpatialAudioProcessor>(set);
  EXPECT_EQ(watch.use_count(), 3);
  set.reset();
  first.reset();
  EXPECT_FALSE(watch.expired());
  SpatialAudioProcessor reference;
  EXPECT_EQ(movingSource(*second), movingSource(reference));
  second.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace velto
