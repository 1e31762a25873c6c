/*
 * Checks how a direction becomes a record of the built-in response table: azimuth and elevation
 * select a cell, the cell names a record, and the record's 16-bit samples are converted to floats.
 * The column and row tests look only at the cell number, the run test only at the step from cell
 * to record, and the others compare whole lookups with converted records. Comparisons are exact,
 * because the expected values go through the same sample conversion as the lookup.
 */
#include "binaural/HrirDatabase.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "data/HrirTable.h"
#include "support/StartingLine.h"

namespace velto {
namespace {

using data::kElevationRows;
using data::kHrirRecordSamples;
using data::kHrirResponses;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The array starts zeroed, so a lookup that wrote too little would leave zeros that fail the
// comparison with a record. The 200 samples are the left ear's 100 followed by the right ear's
// 100.
std::array<float, 200> lookupAll(float azimuth, float elevation) {
  std::array<float, 200> out{};
  HrirDatabase::lookup(azimuth, elevation, 200, out.data());
  return out;
}

std::array<float, 200> recordAsFloats(int record) {
  std::array<float, 200> out{};
  for (int i = 0; i < 200; ++i) out[i] = HrirDatabase::toFloat(kHrirResponses[record * kHrirRecordSamples + i]);
  return out;
}

// Joins the two steps of a lookup without converting samples, so a failure shows a record number
// instead of 200 floats.
int recordFor(float azimuth, float elevation) { return HrirDatabase::recordOfCell(HrirDatabase::cellFor(azimuth, elevation)); }

// Built while the program loaded, before any test ran; two threads making
// the first lookups at once then read the one map, built once.
TEST(HrirDatabaseTest, TheMapIsBuiltOnceAtLoadAndFirstLookupsOnTwoThreadsReadIt) {
  // Asked before this test makes a lookup of its own, so a map built by the lookups below could
  // not satisfy it.
  EXPECT_TRUE(HrirDatabase::isBuilt());
  EXPECT_EQ(HrirDatabase::buildCount(), 1);
  test::StartingLine start(2);
  std::array<std::array<float, 200>, 2> seen{};
  // Each thread writes only its own element of `seen`, and the main thread reads them after both
  // joins, so the array needs no lock.
  auto first_lookup = [&](int i) {
    start.arrive_and_wait();
    HrirDatabase::lookup(0.0f, 0.0f, 200, seen[i].data());
  };
  std::thread a(first_lookup, 0), b(first_lookup, 1);
  a.join();
  b.join();
  EXPECT_EQ(HrirDatabase::buildCount(), 1);
  EXPECT_EQ(seen[0], recordAsFloats(31));
  EXPECT_EQ(seen[1], recordAsFloats(31));
}

TEST(HrirDatabaseTest, CardinalDirectionsGiveTheirRecords) {
  EXPECT_EQ(lookupAll(0.0f, 0.0f), recordAsFloats(31));
  EXPECT_EQ(lookupAll(90.0f, 0.0f), recordAsFloats(2234));
  EXPECT_EQ(lookupAll(180.0f, 0.0f), recordAsFloats(4413));
  EXPECT_EQ(lookupAll(270.0f, 0.0f), recordAsFloats(6595));
  EXPECT_EQ(lookupAll(-90.0f, 0.0f), recordAsFloats(6595));
  // Left of the listener the left ear leads, right of it the right ear.
  const std::array<float, 200> left = lookupAll(90.0f, 0.0f);
  // Index 1 is the left ear's second tap and 101 the right ear's. At 90 degrees the far ear's tap
  // is still exactly zero while the near ear's is not; at 270 degrees the roles change over.
  EXPECT_GT(std::fabs(left[1]), 0.0f);
  EXPECT_EQ(left[101], 0.0f);
  const std::array<float, 200> right = lookupAll(270.0f, 0.0f);
  EXPECT_EQ(right[1], 0.0f);
  EXPECT_GT(std::fabs(right[101]), 0.0f);
}

struct ColumnCase {
  float azimuth;
  int column;
};

class AzimuthColumnTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(AzimuthColumnTest, RoundsUpFromATenthAndWraps) {
  const ColumnCase& c = GetParam();
  const int cell = HrirDatabase::cellFor(c.azimuth, 0.0f);
  // A cell number is column * kElevationRows + row, with elevation 0 at row 90, so division gives
  // the column and the remainder the row.
  EXPECT_EQ(cell / kElevationRows, c.column);
  EXPECT_EQ(cell % kElevationRows, 90);
  EXPECT_EQ(lookupAll(c.azimuth, 0.0f), lookupAll(static_cast<float>(c.column), 0.0f));
}

INSTANTIATE_TEST_SUITE_P(Cases, AzimuthColumnTest,
                         ::testing::Values(ColumnCase{0.0f, 0}, ColumnCase{0.05f, 0}, ColumnCase{0.1f, 1},
                                           ColumnCase{357.2f, 358}, ColumnCase{358.5f, 0}, ColumnCase{359.5f, 1},
                                           ColumnCase{-0.05f, 1}, ColumnCase{360.0f, 0}, ColumnCase{-360.0f, 0},
                                           ColumnCase{720.0f, 0}, ColumnCase{-90.0f, 270}, ColumnCase{1000.3f, 281}));

struct RowCase {
  float elevation;
  int row;
};

class ElevationRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ElevationRowTest, RoundsAwayFromZeroFromATenthAndFolds) {
  const RowCase& c = GetParam();
  const int cell = HrirDatabase::cellFor(10.0f, c.elevation);
  EXPECT_EQ(cell / kElevationRows, 10);
  EXPECT_EQ(cell % kElevationRows - 90, c.row);
}

// Past a pole, 95 folds back to 85 and -100 to -80, yet 180 and 270 both give 90, and -180 gives
// -90. Non-finite elevations and those of 3e9 either way, too large for a 32-bit int, fall to row
// 0.
INSTANTIATE_TEST_SUITE_P(Cases, ElevationRowTest,
                         ::testing::Values(RowCase{0.0f, 0}, RowCase{0.05f, 0}, RowCase{0.1f, 1}, RowCase{-0.1f, -1},
                                           RowCase{89.2f, 90}, RowCase{90.0f, 90}, RowCase{180.0f, 90},
                                           RowCase{-90.0f, -90}, RowCase{95.0f, 85}, RowCase{-100.0f, -80},
                                           RowCase{-180.0f, -90}, RowCase{270.0f, 90}, RowCase{kNaN, 0},
                                           RowCase{kInf, 0}, RowCase{-kInf, 0}, RowCase{3.0e9f, 0},
                                           RowCase{-3.0e9f, 0}));

TEST(HrirDatabaseTest, PoleRowsUseTheCapRecordsInEveryColumn) {
  // Whole azimuths from 0 to 358 map to the column of the same number, so the loop visits each of
  // the 359 columns once.
  for (int column = 0; column < 359; ++column) {
    EXPECT_EQ(recordFor(static_cast<float>(column), -90.0f), 0) << column;
    EXPECT_EQ(recordFor(static_cast<float>(column), -88.0f), 0) << column;
    EXPECT_EQ(recordFor(static_cast<float>(column), 88.0f), 64) << column;
    EXPECT_EQ(recordFor(static_cast<float>(column), 90.0f), 64) << column;
  }
  EXPECT_EQ(lookupAll(123.0f, -90.0f), recordAsFloats(0));
}

// Decodes the run table independently: a run is a record number, then the cells it serves, then
// kRunEnd. For example 5, 10, 11, kRunEnd gives cells 10 and 11 to record 5, and the next value is
// a record again.
TEST(HrirDatabaseTest, EveryCellIsServedByTheRecordItsRunNames) {
  std::vector<int> owner(data::kCellCount, -1);
  bool next_is_record = true;
  int record = -1;
  for (int i = 0; i < data::kHrirCellRunsLength; ++i) {
    const int v = data::kHrirCellRuns[i];
    if (next_is_record) {
      record = v;
      next_is_record = false;
    } else if (v == data::kRunEnd) {
      next_is_record = true;
    } else {
      owner[v] = record;
    }
  }
  for (int cell = 0; cell < data::kCellCount; ++cell) ASSERT_EQ(HrirDatabase::recordOfCell(cell), owner[cell]) << cell;
  // Cell numbers just outside the table at either end give -1 instead of a record.
  EXPECT_EQ(HrirDatabase::recordOfCell(-1), -1);
  EXPECT_EQ(HrirDatabase::recordOfCell(data::kCellCount), -1);
}

// Beyond 2^24 degrees a float holds whole degrees only; the wrap is exact.
TEST(HrirDatabaseTest, HugeAzimuthsWrapExactlyAndNonFiniteOnesUseColumnZero) {
  const float huge[] = {16777216.0f, -16777216.0f, 16777218.0f, 1.0e20f, -3.0e38f,
                        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (float azimuth : huge) {
    // A double holds each float exactly and fmod adds no rounding, so the expected column is right
    // even at the largest float.
    double wrapped = std::fmod(static_cast<double>(azimuth), 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    const int column = static_cast<int>(wrapped + 0.9) % 359;
    EXPECT_EQ(HrirDatabase::cellFor(azimuth, 0.0f) / kElevationRows, column) << azimuth;
  }
  EXPECT_EQ(HrirDatabase::cellFor(16777216.0f, 0.0f) / kElevationRows, 136);  // 2^24 = 46603 * 360 + 136
  EXPECT_EQ(HrirDatabase::cellFor(-16777216.0f, 0.0f) / kElevationRows, 224);
  for (float azimuth : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(HrirDatabase::cellFor(azimuth, 0.0f) / kElevationRows, 0);
    EXPECT_EQ(lookupAll(azimuth, 0.0f), recordAsFloats(31));
  }
}

// Positive samples are divided by 32767 and negative ones by 32768, so both ends of the 16-bit
// range reach exactly 1 and -1. This is why 16384 comes out slightly above 0.5 but -16384 is
// exactly -0.5.
TEST(HrirDatabaseTest, SamplesConvertByTheirSign) {
  EXPECT_EQ(HrirDatabase::toFloat(16384), 16384.0f / 32767.0f);
  EXPECT_GT(HrirDatabase::toFloat(16384), 0.5f);
  EXPECT_EQ(HrirDatabase::toFloat(-16384), -0.5f);
  EXPECT_EQ(HrirDatabase::toFloat(0), 0.0f);
  EXPECT_EQ(HrirDatabase::toFloat(32767), 1.0f);
  EXPECT_EQ(HrirDatabase::toFloat(-32768), -1.0f);
}

TEST(HrirDatabaseTest, CountLimitsWhatIsWritten) {
  constexpr float kUntouched = 7.0f;
  const std::array<float, 200> full = lookupAll(90.0f, 0.0f);
  // Longer than a record, so samples written past the limit land inside the vector, where the
  // sentinel value reveals them.
  std::vector<float> dest(300, kUntouched);
  HrirDatabase::lookup(90.0f, 0.0f, 100, dest.data());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(dest[i], full[i]) << i;
  for (int i = 100; i < 300; ++i) EXPECT_EQ(dest[i], kUntouched) << i;

  // Never more than one record, nothing for no samples or no destination.
  HrirDatabase::lookup(90.0f, 0.0f, 250, dest.data());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(dest[i], full[i]) << i;
  for (int i = 200; i < 300; ++i) EXPECT_EQ(dest[i], kUntouched) << i;
  std::vector<float> none(4, kUntouched);
  HrirDatabase::lookup(90.0f, 0.0f, 0, none.data());
  HrirDatabase::lookup(90.0f, 0.0f, -5, none.data());
  for (float v : none) EXPECT_EQ(v, kUntouched);
  // Has no expectation to check: the test passes if the call returns without writing through the
  // null pointer.
  HrirDatabase::lookup(90.0f, 0.0f, 200, nullptr);
}

}  // namespace
}  // namespace velto
