#include "binaural/HrirSet.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "binaural/HrirDatabase.h"
#include "data/HrirTable.h"

namespace velto {
namespace {

using data::kCellCount;
using data::kHrirCellRuns;
using data::kHrirCellRunsLength;
using data::kHrirCount;
using data::kHrirRecordSamples;
using data::kHrirResponses;
using data::kRunEnd;

std::vector<int16_t> builtInRecords() {
  return std::vector<int16_t>(kHrirResponses, kHrirResponses + kHrirCount * kHrirRecordSamples);
}
std::vector<int32_t> builtInRuns() { return std::vector<int32_t>(kHrirCellRuns, kHrirCellRuns + kHrirCellRunsLength); }

// Directions across the grid, the folds and wraps among them.
constexpr std::array<std::array<float, 2>, 10> kDirections = {
    {{0, 0}, {90, 0}, {270, 0}, {-90, 0}, {123, 90}, {17.3f, -89.5f}, {359.5f, 12}, {200, -40.2f}, {45, 95}, {720.1f, -100}}};

// The built-in set exists once the library is loaded and looks up exactly
// what HrirDatabase does: it is the database's own records and map.
TEST(HrirSetTest, TheBuiltInSetIsTheDatabaseMadeAtLoad) {
  const std::shared_ptr<const HrirSet> set = HrirSet::builtIn();
  ASSERT_TRUE(set);
  EXPECT_EQ(set, HrirSet::builtIn());
  EXPECT_TRUE(set->isBuiltIn());
  EXPECT_EQ(set->heapBytes(), 0u);
  for (const auto& [azimuth, elevation] : kDirections) {
    std::array<float, 200> ours{}, database{};
    set->lookup(azimuth, elevation, 200, ours.data());
    HrirDatabase::lookup(azimuth, elevation, 200, database.data());
    EXPECT_EQ(ours, database) << azimuth << ", " << elevation;
  }
  for (int32_t cell = 0; cell < kCellCount; cell += 97) EXPECT_EQ(set->recordOfCell(cell), HrirDatabase::recordOfCell(cell));
}

// A set of its own from the built-in records and runs serves every
// direction with the same record, from its own copy (3.5 MB of records and
// a 1 MB cell map).
TEST(HrirSetTest, ASetOfItsOwnServesEveryCellByItsRuns) {
  const std::shared_ptr<const HrirSet> set = HrirSet::fromTable(builtInRecords(), builtInRuns());
  EXPECT_FALSE(set->isBuiltIn());
  EXPECT_EQ(set->heapBytes(), kHrirCount * kHrirRecordSamples * sizeof(int16_t) + kCellCount * sizeof(HrirCell));
  for (int32_t cell = 0; cell < kCellCount; ++cell) ASSERT_EQ(set->recordOfCell(cell), HrirDatabase::recordOfCell(cell));
  for (const auto& [azimuth, elevation] : kDirections) {
    std::array<float, 200> ours{}, database{};
    set->lookup(azimuth, elevation, 200, ours.data());
    HrirDatabase::lookup(azimuth, elevation, 200, database.data());
    EXPECT_EQ(ours, database) << azimuth << ", " << elevation;
  }
}

// Records and runs that do not make a whole map are refused, not half used.
TEST(HrirSetTest, RunsThatLeaveACellUnservedOrServeItTwiceAreRefused) {
  std::vector<int32_t> missing = builtInRuns();
  missing.erase(missing.begin() + 1);  // record 0's first cell
  std::vector<int32_t> twice = builtInRuns();
  twice.insert(twice.begin() + 1, twice[2]);
  std::vector<int32_t> no_record = builtInRuns();
  no_record[0] = kHrirCount;
  std::vector<int32_t> no_cell = builtInRuns();
  no_cell[1] = kCellCount;
  for (const std::vector<int32_t>& runs : {missing, twice, no_record, no_cell})
    EXPECT_THROW(HrirSet::fromTable(builtInRecords(), runs), std::invalid_argument);
  std::vector<int16_t> short_records = builtInRecords();
  short_records.pop_back();
  EXPECT_THROW(HrirSet::fromTable(short_records, builtInRuns()), std::invalid_argument);
  EXPECT_EQ(builtInRuns().back(), kRunEnd);
}

}  // namespace
}  // namespace velto
