#include "data/HrirTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "data/MaskTable.h"
#include "data/ReverbResponse.h"
#include "data/hrir/SofaSet.h"
#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"
#include "support/Signals.h"
#include "support/SofaReading.h"

namespace velto::data {
namespace {

int cellOf(int column, int row) { return column * kElevationRows + row + 90; }

const int16_t* ear(int record, int which) { return kHrirResponses + record * kHrirRecordSamples + which * kHrirTaps; }

// Cell -> record, read straight from the runs; -1 where no run names the cell.
const std::vector<int>& owners() {
  static const std::vector<int> owner = [] {
    std::vector<int> o(kCellCount, -1);
    bool next_is_record = true;
    int record = -1;
    for (int i = 0; i < kHrirCellRunsLength; ++i) {
      const int v = kHrirCellRuns[i];
      if (next_is_record) {
        record = v;
        next_is_record = false;
      } else if (v == kRunEnd) {
        next_is_record = true;
      } else if (v >= 0 && v < kCellCount) {
        o[v] = record;
      }
    }
    return o;
  }();
  return owner;
}

int onset(const int16_t* x) {
  int peak = 0;
  for (int i = 0; i < kHrirTaps; ++i) peak = std::max(peak, std::abs(x[i]));
  for (int i = 0; i < kHrirTaps; ++i)
    if (5 * std::abs(x[i]) >= peak) return i;
  return -1;
}

double energyDb(const int16_t* x) {
  double e = 0.0;
  for (int i = 0; i < kHrirTaps; ++i) e += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(e);
}

TEST(HrirTableTest, CellRunsListEveryRecordInOrderAndEveryCellOnce) {
  std::vector<int> seen(kCellCount, 0);
  std::vector<int> cells_of_record(kHrirCount, 0);
  int expected_record = 0;
  bool next_is_record = true;
  int record = -1;
  for (int i = 0; i < kHrirCellRunsLength; ++i) {
    const int v = kHrirCellRuns[i];
    if (next_is_record) {
      ASSERT_EQ(v, expected_record) << "run value " << i;
      record = v;
      ++expected_record;
      next_is_record = false;
    } else if (v == kRunEnd) {
      next_is_record = true;
    } else {
      ASSERT_GE(v, 0);
      ASSERT_LT(v, kCellCount);
      ++seen[v];
      ++cells_of_record[record];
    }
  }
  EXPECT_EQ(expected_record, kHrirCount);
  EXPECT_EQ(kHrirCellRuns[kHrirCellRunsLength - 1], kRunEnd);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kCellCount);
  EXPECT_EQ(*std::min_element(cells_of_record.begin(), cells_of_record.end()), 1);
  // The pole caps are the largest: three rows in every column.
  EXPECT_EQ(cells_of_record[0], 3 * kAzimuthColumns);
  EXPECT_EQ(cells_of_record[64], 3 * kAzimuthColumns);
  EXPECT_EQ(*std::max_element(cells_of_record.begin(), cells_of_record.end()), 3 * kAzimuthColumns);
}

TEST(HrirTableTest, HorizontalAnchorsAndPoleCapsLandOnTheirRecords) {
  const std::vector<int>& owner = owners();
  EXPECT_EQ(owner[cellOf(0, 0)], 31);
  EXPECT_EQ(owner[cellOf(90, 0)], 2234);
  EXPECT_EQ(owner[cellOf(180, 0)], 4413);
  EXPECT_EQ(owner[cellOf(270, 0)], 6595);
  for (int column = 0; column < kAzimuthColumns; ++column) {
    for (int row : {-90, -89, -88}) EXPECT_EQ(owner[cellOf(column, row)], 0) << column;
    for (int row : {88, 89, 90}) EXPECT_EQ(owner[cellOf(column, row)], 64) << column;
  }
}

// Records are sorted by azimuth, then elevation: the frontal meridian is
// records 0..64 from the lower to the upper pole, and the horizontal ring
// never steps back.
TEST(HrirTableTest, RecordsFollowTheDirectionsTheyServe) {
  const std::vector<int>& owner = owners();
  std::vector<int> meridian;
  for (int row = -90; row <= 90; ++row) meridian.push_back(owner[cellOf(0, row)]);
  EXPECT_TRUE(std::is_sorted(meridian.begin(), meridian.end()));
  meridian.erase(std::unique(meridian.begin(), meridian.end()), meridian.end());
  ASSERT_EQ(meridian.size(), 65u);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(meridian[i], i);
  // The horizontal row has a record of its own in every column.
  for (int column = 1; column < kAzimuthColumns; ++column)
    EXPECT_GT(owner[cellOf(column, 0)], owner[cellOf(column - 1, 0)]) << column;
}

TEST(HrirTableTest, EveryRecordStartsSilentAndLeadsAtTapOne) {
  int largest_gap = 0;
  for (int r = 0; r < kHrirCount; ++r) {
    const int left = onset(ear(r, 0));
    const int right = onset(ear(r, 1));
    ASSERT_EQ(ear(r, 0)[0], 0) << r;
    ASSERT_EQ(ear(r, 1)[0], 0) << r;
    ASSERT_EQ(std::min(left, right), 1) << r;
    largest_gap = std::max(largest_gap, std::abs(left - right));
  }
  // A head's width at most: 0.71 ms.
  EXPECT_GE(largest_gap, 28);
  EXPECT_LE(largest_gap, 34);
}

TEST(HrirTableTest, OneGainPutsTheLargestSampleAt20344) {
  const auto [lo, hi] = std::minmax_element(kHrirResponses, kHrirResponses + kHrirCount * kHrirRecordSamples);
  EXPECT_EQ(*hi, 20344);
  EXPECT_GT(*lo, -20344);
}

TEST(HrirTableTest, TellingRecordsShowTheirDirections) {
  // Straight ahead: balanced ears, both onsets at tap 1.
  EXPECT_NEAR(energyDb(ear(31, 0)), energyDb(ear(31, 1)), 0.05);
  EXPECT_EQ(onset(ear(31, 0)), 1);
  EXPECT_EQ(onset(ear(31, 1)), 1);
  // Left and right: the near ear leads by most of a millisecond and is much
  // louder.
  EXPECT_EQ(onset(ear(2234, 0)), 1);
  EXPECT_GE(onset(ear(2234, 1)), 1 + 28);
  const double left_level_difference_db = energyDb(ear(2234, 0)) - energyDb(ear(2234, 1));
  EXPECT_GT(left_level_difference_db, 12.0);
  EXPECT_LT(left_level_difference_db, 16.0);
  EXPECT_EQ(onset(ear(6595, 1)), 1);
  EXPECT_EQ(onset(ear(6595, 0)), onset(ear(2234, 1)));
  const double right_level_difference_db = energyDb(ear(6595, 1)) - energyDb(ear(6595, 0));
  EXPECT_GT(right_level_difference_db, 12.0);
  EXPECT_LT(right_level_difference_db, 16.0);
  // Behind: balanced and quieter than the front.
  EXPECT_NEAR(energyDb(ear(4413, 0)), energyDb(ear(4413, 1)), 0.5);
  EXPECT_LT(energyDb(ear(4413, 0)), energyDb(ear(31, 0)) - 3.0);
  // The lower pole record is the same on both ears.
  EXPECT_TRUE(std::equal(ear(0, 0), ear(0, 0) + kHrirTaps, ear(0, 1)));
}

// The measured set is left-right symmetric, and every band has records at
// exactly 90 and 270 degrees: they are mirror images, also below the lowest
// measured ring. Where the neighbour search breaks a tie (a ring whose
// measured azimuths straddle the mirrored points alike) they may differ by
// a few tens of steps.
TEST(HrirTableTest, LeftAndRightRecordsAreMirrorImages) {
  const std::vector<int>& owner = owners();
  for (int row = -87; row <= 87; ++row) {
    const int left = owner[cellOf(90, row)], right = owner[cellOf(270, row)];
    int largest = 0;
    for (int i = 0; i < kHrirTaps; ++i) {
      largest = std::max(largest, std::abs(ear(left, 0)[i] - ear(right, 1)[i]));
      largest = std::max(largest, std::abs(ear(left, 1)[i] - ear(right, 0)[i]));
    }
    EXPECT_LE(largest, 100) << "row " << row;
  }
}

// Interaural delay and level differences of a pair, measured the same way
// on a table record and on the measurement.
class InterauralAnalysis {
 public:
  static constexpr int kFftSize = 2048;
  static constexpr double kBinHz = 48000.0 / kFftSize;
  static constexpr int kBins = kFftSize / 2;  // the Nyquist bin lies in no band
  static constexpr std::array<double, 5> kBandCentresHz = {500.0, 1000.0, 2000.0, 4000.0, 8000.0};
  static constexpr int kBands = static_cast<int>(kBandCentresHz.size());

  struct Spectra {
    std::vector<double> left, right;  // power per bin
    double delay;                     // samples, positive when the right ear is later
  };

  InterauralAnalysis() : fft_(kFftSize), in_(kFftSize), left_(kFftSize), right_(kFftSize), c_(kFftSize) {}

  Spectra measure(const float* left, const float* right, int length) {
    transform(left, length, left_);
    transform(right, length, right_);
    Spectra s{std::vector<double>(kBins), std::vector<double>(kBins), 0.0};
    for (int k = 1; k < kBins; ++k) {
      s.left[k] = static_cast<double>(left_[2 * k]) * left_[2 * k] + static_cast<double>(left_[2 * k + 1]) * left_[2 * k + 1];
      s.right[k] = static_cast<double>(right_[2 * k]) * right_[2 * k] + static_cast<double>(right_[2 * k + 1]) * right_[2 * k + 1];
    }
    // Cross-correlation below 1.5 kHz, refined by a parabola.
    std::fill(in_.data(), in_.data() + kFftSize, 0.0f);
    const int last = static_cast<int>(1500.0 / kBinHz);
    in_[0] = left_[0] * right_[0];
    for (int k = 1; k <= last; ++k) {
      in_[2 * k] = left_[2 * k] * right_[2 * k] + left_[2 * k + 1] * right_[2 * k + 1];
      in_[2 * k + 1] = left_[2 * k] * right_[2 * k + 1] - left_[2 * k + 1] * right_[2 * k];
    }
    fft_.backward(in_.data(), c_.data());
    auto at = [&](int lag) { return static_cast<double>(c_[(lag + kFftSize) % kFftSize]); };
    int best = 0;
    for (int lag = -60; lag <= 60; ++lag)
      if (at(lag) > at(best)) best = lag;
    const double den = at(best - 1) - 2.0 * at(best) + at(best + 1);
    s.delay = best + (den != 0.0 ? 0.5 * (at(best - 1) - at(best + 1)) / den : 0.0);
    return s;
  }

  // Octave-band level difference, left over right, of a pair given the
  // binaural power spectrum `common`: each bin keeps the pair's own split
  // between the ears. A filter common to both ears changes the split of no
  // bin, so comparing two pairs under one `common` compares only what such
  // a filter cannot change; with common = left + right of the pair itself
  // it is the plain band level difference.
  static std::array<double, kBands> levelDifferences(const Spectra& s, const std::vector<double>& common) {
    std::array<double, kBands> out{};
    for (int b = 0; b < kBands; ++b) {
      double pl = 0.0, pr = 0.0;
      for (int k = 1; k < kBins; ++k) {
        const double hz = k * kBinHz;
        if (hz < kBandCentresHz[b] / std::sqrt(2.0) || hz >= kBandCentresHz[b] * std::sqrt(2.0)) continue;
        const double both = s.left[k] + s.right[k];
        if (both <= 0.0) continue;
        pl += common[k] * s.left[k] / both;
        pr += common[k] * s.right[k] / both;
      }
      out[b] = 10.0 * std::log10(pl / pr);
    }
    return out;
  }

 private:
  void transform(const float* x, int length, AlignedBuffer& out) {
    std::fill(in_.data(), in_.data() + kFftSize, 0.0f);
    std::copy(x, x + length, in_.data());
    fft_.forward(in_.data(), out.data());
  }

  RealFft fft_;
  AlignedBuffer in_, left_, right_, c_;
};

float toFloat(int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::ceil(p * v.size())) - 1];
}

// The measurement set the table was baked from, and the table's errors
// against it: the record serving a direction's cell against the measured
// pairs libmysofa would interpolate there, mixed in power with its weights
// (the measured pair itself at a measured direction).
class MeasuredComparison {
 public:
  struct Errors {
    std::vector<double> level_db[InterauralAnalysis::kBands];  // |stored - measured| per direction
    std::vector<double> delay;                                 // samples
    std::vector<double> all_levels() const {
      std::vector<double> out;
      for (const auto& band : level_db) out.insert(out.end(), band.begin(), band.end());
      return out;
    }
  };

  MeasuredComparison() : set_(VELTO_HRIR_SOFA_PATH) {
    for (int m = 0; m < set_.measurements(); ++m) measured_.push_back(analysis_.measure(set_.left(m), set_.right(m), set_.length()));
  }

  const hrir::SofaSet& set() const { return set_; }

  // Octave-band level differences (dB) and delays (samples) of the
  // measurement and of the table's record at a direction.
  struct Cues {
    std::array<double, InterauralAnalysis::kBands> measured_db, stored_db;
    double measured_delay, stored_delay;
  };

  Cues cues(double azimuth_deg, double elevation_deg) {
    using Analysis = InterauralAnalysis;
    Analysis::Spectra reference{std::vector<double>(Analysis::kBins, 0.0), std::vector<double>(Analysis::kBins, 0.0), 0.0};
    for (const auto& n : set_.neighbours(azimuth_deg, elevation_deg)) {
      const Analysis::Spectra& m = measured_[n.measurement];
      for (int k = 0; k < Analysis::kBins; ++k) {
        reference.left[k] += n.weight * m.left[k];
        reference.right[k] += n.weight * m.right[k];
      }
      reference.delay += n.weight * m.delay;
    }
    std::vector<double> common(Analysis::kBins);
    for (int k = 0; k < Analysis::kBins; ++k) common[k] = reference.left[k] + reference.right[k];

    const int column = static_cast<int>(std::lround(azimuth_deg)) % kAzimuthColumns;
    const int record = owners()[cellOf(column, static_cast<int>(std::lround(elevation_deg)))];
    std::array<float, kHrirTaps> tl{}, tr{};
    for (int i = 0; i < kHrirTaps; ++i) {
      tl[i] = toFloat(ear(record, 0)[i]);
      tr[i] = toFloat(ear(record, 1)[i]);
    }
    const Analysis::Spectra stored = analysis_.measure(tl.data(), tr.data(), kHrirTaps);
    return {Analysis::levelDifferences(reference, common), Analysis::levelDifferences(stored, common), reference.delay,
            stored.delay};
  }

  void compare(double azimuth_deg, double elevation_deg, Errors& errors) {
    const Cues c = cues(azimuth_deg, elevation_deg);
    for (int b = 0; b < InterauralAnalysis::kBands; ++b)
      errors.level_db[b].push_back(std::fabs(c.stored_db[b] - c.measured_db[b]));
    errors.delay.push_back(std::fabs(c.stored_delay - c.measured_delay));
  }

 private:
  hrir::SofaSet set_;
  InterauralAnalysis analysis_;
  std::vector<InterauralAnalysis::Spectra> measured_;
};

double mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

// Prints the errors and checks them against what the table must keep: on
// average a quarter of a decibel in level and half a sample in delay, and
// at most 1.5 dB in level but for the worst percent.
void expectCuesKept(const char* what, const MeasuredComparison::Errors& e) {
  const std::vector<double> all = e.all_levels();
  std::printf("%s: %zu directions; level difference error 500 Hz-8 kHz mean %.2f, p99 %.2f, max %.2f dB; by band (mean/max)",
              what, e.delay.size(), mean(all), percentile(all, 0.99), *std::max_element(all.begin(), all.end()));
  for (const auto& band : e.level_db) std::printf(" %.2f/%.2f", mean(band), *std::max_element(band.begin(), band.end()));
  std::printf(" dB; delay error mean %.2f, max %.2f samples\n", mean(e.delay), *std::max_element(e.delay.begin(), e.delay.end()));
  EXPECT_LE(mean(all), 0.25) << what;
  EXPECT_LE(percentile(all, 0.99), 1.5) << what;
  EXPECT_LE(mean(e.delay), 0.5) << what;
}

// The table keeps what the measurement says about the two ears at every
// measured direction: the level difference per octave band (what a filter
// common to both ears cannot change) and the low-frequency delay.
TEST(HrirTableTest, InterauralCuesMatchEveryMeasuredDirection) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  MeasuredComparison comparison;
  MeasuredComparison::Errors errors;
  for (int m = 0; m < comparison.set().measurements(); ++m)
    comparison.compare(comparison.set().azimuthDeg(m), comparison.set().elevationDeg(m), errors);
  ASSERT_EQ(errors.delay.size(), 710u);
  expectCuesKept("measured directions", errors);
  // 4 kHz, where the far ear of low lateral directions is most fragile.
  EXPECT_LE(*std::max_element(errors.level_db[3].begin(), errors.level_db[3].end()), 1.5);
}

// Between the measured azimuths too (the rings at +-30 and 60 degrees are
// measured every 6 and 10 degrees), with the record that serves each cell.
TEST(HrirTableTest, InterauralCuesMatchTheMeasurementAlongRings) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  MeasuredComparison comparison;
  MeasuredComparison::Errors errors;
  for (int elevation : {-30, 0, 30, 60})
    for (int azimuth = 0; azimuth < 360; azimuth += 5) comparison.compare(azimuth, elevation, errors);
  expectCuesKept("rings -30, 0, 30, 60 every 5 degrees", errors);
}

// Lateral, low directions, where a far ear mixed sample by sample from
// responses arriving at different times partly cancels and the 4 kHz level
// difference came out 1.5-2 dB too large: (95, -20) is measured,
// (80, -30) lies between the measured azimuths 78 and 84 and is served by
// a record a degree below it.
TEST(HrirTableTest, LateralLowCellsKeepTheirFourKilohertzLevelDifference) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  MeasuredComparison comparison;
  for (const auto& [azimuth, elevation] : {std::pair{95, -20}, std::pair{80, -30}}) {
    const auto c = comparison.cues(azimuth, elevation);
    std::printf("(%d, %d): 4 kHz level difference %.1f dB, measured %.1f dB\n", azimuth, elevation, c.stored_db[3],
                c.measured_db[3]);
    EXPECT_NEAR(c.stored_db[3], c.measured_db[3], 1.5) << azimuth << ", " << elevation;
  }
}

// Same inputs, same bytes. The HRIR generator uses no maths library, no
// resampler and no neighbour search but its own (the set's 44.1 kHz
// responses, which libmysofa only reads, go to 48 kHz in double precision;
// the measurements mixed for a direction are found by a search in double
// over the file's own coordinates), so its table is the same on every
// machine whose FFT rounds as x86's SSE path does. The pinned values are the
// FNV-1a 64 fingerprints of the tables the build tools generate (the
// default KEMAR set for the HRIRs, read by libmysofa 1.3), over the values'
// little-endian bytes, so that a big-endian build, whose tables the build
// machine writes in its byte order, is held to the same numbers; a change to
// a generator must update them.
TEST(HrirTableTest, DefaultTablesKeepTheirFingerprints) {
  EXPECT_EQ(test::fnv1a64Values(&kMaskTable[0][0], kMaskRows * kMaskBins), 0xd5be93a8a799eddaull);
  EXPECT_EQ(test::fnv1a64Values(kReverbResponse, std::size(kReverbResponse)), 0x89f13cc9a0fcf019ull);
#if VELTO_HRIR_DEFAULT_SET
  EXPECT_EQ(test::fnv1a64Values(kHrirResponses, std::size(kHrirResponses)), 0x945739c4b5d6411eull);
  EXPECT_EQ(test::fnv1a64Values(kHrirCellRuns, std::size(kHrirCellRuns)), 0x59ec362817f8ac8eull);
#endif
}

}  // namespace
}  // namespace velto::data
