#include "data/HrirTable.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "data/MaskTable.h"
#include "data/ReverbResponse.h"
#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"

namespace velto::data {
namespace {

constexpr double kPi = 3.14159265358979323846;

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
  EXPECT_GT(energyDb(ear(2234, 0)) - energyDb(ear(2234, 1)), 12.0);
  EXPECT_EQ(onset(ear(6595, 1)), 1);
  EXPECT_EQ(onset(ear(6595, 0)), onset(ear(2234, 1)));
  EXPECT_GT(energyDb(ear(6595, 1)) - energyDb(ear(6595, 0)), 12.0);
  // Behind: balanced and quieter than the front.
  EXPECT_NEAR(energyDb(ear(4413, 0)), energyDb(ear(4413, 1)), 0.5);
  EXPECT_LT(energyDb(ear(4413, 0)), energyDb(ear(31, 0)) - 3.0);
  // The lower pole record is the same on both ears.
  EXPECT_TRUE(std::equal(ear(0, 0), ear(0, 0) + kHrirTaps, ear(0, 1)));
}

// Interaural delay and level differences, measured the same way on a table
// record and on the measured pair libmysofa gives for the same direction.
class InterauralAnalysis {
 public:
  static constexpr int kFftSize = 2048;
  static constexpr double kBinHz = 48000.0 / kFftSize;
  static constexpr std::array<double, 5> kBandCentresHz = {500.0, 1000.0, 2000.0, 4000.0, 8000.0};

  struct Figures {
    double delay;  // samples, positive when the right ear is later
    std::array<double, 5> level_db;  // left over right, per octave band
  };

  InterauralAnalysis() : fft_(kFftSize), in_(kFftSize), left_(kFftSize), right_(kFftSize), c_(kFftSize) {}

  Figures measure(const float* left, const float* right, int length) {
    transform(left, length, left_);
    transform(right, length, right_);
    Figures f{};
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
    f.delay = best + (den != 0.0 ? 0.5 * (at(best - 1) - at(best + 1)) / den : 0.0);
    for (std::size_t b = 0; b < kBandCentresHz.size(); ++b) {
      double pl = 0.0, pr = 0.0;
      for (int k = 1; k < kFftSize / 2; ++k) {
        const double hz = k * kBinHz;
        if (hz < kBandCentresHz[b] / std::sqrt(2.0) || hz >= kBandCentresHz[b] * std::sqrt(2.0)) continue;
        pl += left_[2 * k] * left_[2 * k] + left_[2 * k + 1] * left_[2 * k + 1];
        pr += right_[2 * k] * right_[2 * k] + right_[2 * k + 1] * right_[2 * k + 1];
      }
      f.level_db[b] = 10.0 * std::log10(pl / pr);
    }
    return f;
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

// Mean row and circular mean column of the cells a record serves, in degrees.
std::pair<double, double> centreOfCells(int record) {
  const std::vector<int>& owner = owners();
  double x = 0.0, y = 0.0, rows = 0.0;
  int count = 0;
  for (int cell = 0; cell < kCellCount; ++cell) {
    if (owner[cell] != record) continue;
    const int column = cell / kElevationRows;
    x += std::cos(column * kPi / 180.0);
    y += std::sin(column * kPi / 180.0);
    rows += cell % kElevationRows - 90;
    ++count;
  }
  return {std::atan2(y, x) * 180.0 / kPi, rows / count};
}

float toFloat(int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; }

// The table must keep what the measurement says about the two ears: for the
// measured rings at 0, -30, +30 and +60 degrees, the delay and the level
// difference per octave band (an equaliser common to both ears cancels there)
// agree on average with libmysofa's own filters for the direction each
// serving record stands for (the centre of the cells it serves: a record at
// -31 degrees serves row -30, and the level difference at 8 kHz changes by
// several dB over that degree).
TEST(HrirTableTest, InterauralCuesAgreeWithTheMeasurement) {
  int filter_length = 0, error = 0;
  MYSOFA_EASY* sofa = mysofa_open(VELTO_HRIR_SOFA_PATH, 48000.0f, &filter_length, &error);
  ASSERT_NE(sofa, nullptr) << "libmysofa error " << error;
  ASSERT_LE(filter_length, InterauralAnalysis::kFftSize);
  InterauralAnalysis analysis;
  std::vector<float> ml(filter_length), mr(filter_length);
  std::array<float, kHrirTaps> tl{}, tr{};
  const std::vector<int>& owner = owners();
  for (int elevation : {0, -30, 30, 60}) {
    double delay_error = 0.0;
    std::array<double, 5> level_error{};
    int directions = 0;
    for (int azimuth = 0; azimuth < 359; azimuth += 3) {
      const int record = owner[cellOf(azimuth, elevation)];
      const auto [record_azimuth, record_elevation] = centreOfCells(record);
      const double a = record_azimuth * kPi / 180.0, e = record_elevation * kPi / 180.0;
      float dl = 0.0f, dr = 0.0f;
      mysofa_getfilter_float(sofa, static_cast<float>(std::cos(e) * std::cos(a)), static_cast<float>(std::cos(e) * std::sin(a)),
                             static_cast<float>(std::sin(e)), ml.data(), mr.data(), &dl, &dr);
      for (int i = 0; i < kHrirTaps; ++i) {
        tl[i] = toFloat(ear(record, 0)[i]);
        tr[i] = toFloat(ear(record, 1)[i]);
      }
      const auto measured = analysis.measure(ml.data(), mr.data(), filter_length);
      const auto stored = analysis.measure(tl.data(), tr.data(), kHrirTaps);
      delay_error += std::fabs(stored.delay - measured.delay);
      for (int b = 0; b < 5; ++b) level_error[b] += std::fabs(stored.level_db[b] - measured.level_db[b]);
      ++directions;
    }
    EXPECT_LT(delay_error / directions, 1.5) << "ring " << elevation;
    for (int b = 0; b < 5; ++b)
      EXPECT_LT(level_error[b] / directions, 1.5) << "ring " << elevation << " band " << InterauralAnalysis::kBandCentresHz[b];
    std::printf("ring %+3d: mean |delay difference| %.2f samples; mean |level difference| by band", elevation,
                delay_error / directions);
    for (int b = 0; b < 5; ++b) std::printf(" %.2f", level_error[b] / directions);
    std::printf(" dB\n");
  }
  mysofa_close(sofa);
}

// FNV-1a, 64 bits.
uint64_t fingerprint(const void* data, std::size_t bytes, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Same inputs, same bytes. The pinned values are the FNV-1a 64 fingerprints
// of the tables the build tools generate (x86-64, libmysofa 1.3, the default
// KEMAR set for the HRIRs); a change to a generator must update them.
TEST(HrirTableTest, DefaultTablesKeepTheirFingerprints) {
  EXPECT_EQ(fingerprint(kMaskTable, sizeof(kMaskTable)), 0xd5be93a8a799eddaull);
  EXPECT_EQ(fingerprint(kReverbResponse, sizeof(kReverbResponse)), 0x89f13cc9a0fcf019ull);
#if VELTO_HRIR_DEFAULT_SET
  EXPECT_EQ(fingerprint(kHrirResponses, sizeof(kHrirResponses)), 0xe881693ae2455b17ull);
  EXPECT_EQ(fingerprint(kHrirCellRuns, sizeof(kHrirCellRuns)), 0x59ec362817f8ac8eull);
#endif
}

}  // namespace
}  // namespace velto::data
