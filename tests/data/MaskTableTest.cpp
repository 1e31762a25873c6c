/*
 * Checks the constant gains in kMaskTable, partly by exact value (the flat row 0, twelve chosen
 * bins, each row's extremes) and partly by shape in decibels. Tests that depend on frequency first
 * pass a row through byBin, which undoes the table's storage order; the others read the table
 * directly. Since row 0 is flat, the shape tests start at row 1 and look up their expectations at
 * row - 1.
 */
#include "data/MaskTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velto::data {
namespace {

constexpr double kBinHz = 46.875;  // 48 kHz over a 1024-point transform

// Gains of one row by bin 0..512 (the table stores DC, Nyquist, then bins 1..511).
std::vector<double> byBin(int row) {
  std::vector<double> g(513);
  g[0] = kMaskTable[row][0];
  g[512] = kMaskTable[row][1];
  // Nyquist occupies entry 1, so bin k sits one entry later: bin 1 at entry 2, bin 511 at entry
  // 512.
  for (int k = 1; k < 512; ++k) g[k] = kMaskTable[row][k + 1];
  return g;
}

// Needs a gain above zero, since a zero would turn a whole band sum into minus infinity. A gain of
// 0.5 gives about -6.02 dB.
double toDb(double g) { return 20.0 * std::log10(g); }

TEST(MaskTableTest, RowZeroIsFlat) {
  for (int i = 0; i < kMaskBins; ++i) EXPECT_EQ(kMaskTable[0][i], 1.0f) << i;
}

TEST(MaskTableTest, SelectedBinsHoldTheirGains) {
  const int bins[12] = {0, 3, 8, 21, 43, 85, 128, 171, 256, 341, 427, 512};
  const float gains[4][12] = {
      {0.9771f, 0.9453f, 0.8779f, 0.9570f, 0.7520f, 0.6865f, 0.7090f, 0.8491f, 0.6890f, 0.9741f, 0.6953f, 0.9092f},
      {0.9849f, 0.8887f, 0.6968f, 0.8809f, 0.5776f, 0.4141f, 0.4795f, 0.6577f, 0.4185f, 0.9893f, 0.4285f, 0.7471f},
      {1.0049f, 0.8735f, 0.6040f, 0.6802f, 0.4602f, 0.3174f, 0.3640f, 0.5557f, 0.3186f, 1.0029f, 0.3232f, 0.6743f},
      {0.9990f, 0.8638f, 0.5864f, 0.6665f, 0.4182f, 0.2961f, 0.3586f, 0.5513f, 0.2981f, 0.9766f, 0.3042f, 0.6729f},
  };
  // The expectations cover rows 1 to 4, so a larger kMaskRows would index past the array.
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> g = byBin(row);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<float>(g[bins[i]]), gains[row - 1][i]) << row << " bin " << bins[i];
  }
}

TEST(MaskTableTest, EveryRowSpansExactlyItsRange) {
  const float range[4][2] = {{0.6514f, 1.0283f}, {0.4028f, 1.0459f}, {0.3000f, 1.0049f}, {0.2854f, 0.9990f}};
  for (int row = 1; row < kMaskRows; ++row) {
    const auto [lo, hi] = std::minmax_element(kMaskTable[row], kMaskTable[row] + kMaskBins);
    EXPECT_EQ(*lo, range[row - 1][0]) << row;
    EXPECT_EQ(*hi, range[row - 1][1]) << row;
  }
}

TEST(MaskTableTest, EveryValueHasFourDecimals) {
  for (int row = 0; row < kMaskRows; ++row)
    for (int i = 0; i < kMaskBins; ++i) {
      const double scaled = static_cast<double>(kMaskTable[row][i]) * 10000.0;
      // A float near 1 is off by at most 6e-8, or 6e-4 after scaling, which the tolerance absorbs;
      // a fifth decimal would miss by at least 0.1.
      EXPECT_NEAR(scaled, std::round(scaled), 2e-3) << row << " entry " << i;
    }
}

// A band mean may be read as the mean gain in dB or as the mean of the dB
// gains; the table meets both readings.
TEST(MaskTableTest, OctaveBandMeansWithinThreeTenthsOfADecibel) {
  // Both ends are inclusive and band b runs from 2^b to 2^(b+1) - 1, which leaves out DC and
  // Nyquist.
  const int bands[9][2] = {{1, 1}, {2, 3}, {4, 7}, {8, 15}, {16, 31}, {32, 63}, {64, 127}, {128, 255}, {256, 511}};
  const double means_db[4][9] = {
      {-0.2, -0.4, -0.8, -0.6, -0.4, -1.6, -2.1, -2.4, -1.5},
      {-0.1, -0.7, -2.2, -2.7, -0.8, -4.7, -6.0, -5.8, -4.1},
      {0.0, -0.7, -2.9, -4.5, -3.0, -6.8, -8.4, -8.1, -6.1},
      {-0.1, -0.8, -2.9, -4.5, -3.1, -7.2, -8.8, -8.3, -6.4},
  };
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> g = byBin(row);
    for (int b = 0; b < 9; ++b) {
      double sum = 0.0, sum_db = 0.0;
      const int n = bands[b][1] - bands[b][0] + 1;
      for (int k = bands[b][0]; k <= bands[b][1]; ++k) {
        sum += g[k];
        sum_db += toDb(g[k]);
      }
      // The readings differ when gains vary within a band: 1.0 and 0.5 average to 0.75, or -2.5
      // dB, but their decibels average to -3.0.
      EXPECT_NEAR(toDb(sum / n), means_db[row - 1][b], 0.3) << row << " band " << b;
      EXPECT_NEAR(sum_db / n, means_db[row - 1][b], 0.3) << row << " band " << b;
    }
  }
}

TEST(MaskTableTest, RowsDeepenFromOneToFour) {
  // Starting at 0 dB, the level of flat row 0, makes row 1 itself average below -0.2 dB.
  double previous_mean_db = 0.0;
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> g = byBin(row);
    double mean_db = 0.0;
    for (int k = 1; k < 512; ++k) mean_db += toDb(g[k]) / 511.0;
    EXPECT_LT(mean_db, previous_mean_db - 0.2) << row;
    previous_mean_db = mean_db;
    // Row 1 is not compared with row 0 bin by bin: its maximum of 1.0283 exceeds 1.0 + 0.02.
    if (row > 1) {
      const std::vector<double> shallower = byBin(row - 1);
      // The slack is needed because single bins may rise although the mean falls: DC goes from
      // 0.9771 in row 1 to 0.9849 in row 2.
      for (int k = 0; k <= 512; ++k) EXPECT_LE(g[k], shallower[k] + 0.02) << row << " bin " << k;
    }
  }
}

TEST(MaskTableTest, DeepestCutLiesBetween4200And4500Hz) {
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> g = byBin(row);
    const double lowest = *std::min_element(g.begin(), g.end());
    for (int k = 0; k <= 512; ++k) {
      // Exact comparison works because lowest is copied from g, and tied minima are all checked.
      // The limits admit bins 90 to 96.
      if (g[k] != lowest) continue;
      EXPECT_GE(k * kBinHz, 4200.0) << row;
      EXPECT_LE(k * kBinHz, 4500.0) << row;
    }
  }
}

TEST(MaskTableTest, GainIsNearUnityAround16kHz) {
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> g = byBin(row);
    double sum = 0.0, highest = 0.0;
    for (int k = 331; k <= 352; ++k) {  // 15.5 to 16.5 kHz
      sum += g[k];
      highest = std::max(highest, g[k]);
    }
    EXPECT_GT(highest, 0.97) << row;
    EXPECT_GT(toDb(sum / 22.0), -2.0) << row;
  }
}

// A smooth curve turns a handful of times over the band; this one wobbles
// from bin to bin by most of a decibel.
TEST(MaskTableTest, CurvesAreIrregular) {
  for (int row = 1; row < kMaskRows; ++row) {
    const std::vector<double> g = byBin(row);
    int turns = 0;
    double square_sum = 0.0;
    // Bins 2 to 511 give 510 steps, the divisor of the mean square below.
    for (int k = 2; k < 512; ++k) {
      const double d = toDb(g[k]) - toDb(g[k - 1]);
      square_sum += d * d;
      // A turn needs two successive steps, hence k > 2; a step of exactly zero counts as falling.
      if (k > 2 && (d > 0) != (toDb(g[k - 1]) - toDb(g[k - 2]) > 0)) ++turns;
    }
    EXPECT_GT(turns, 200) << row;
    EXPECT_GT(std::sqrt(square_sum / 510.0), 0.5) << row;
  }
}

}  // namespace
}  // namespace velto::data
