#include "binaural/HrirDatabase.h"

#include <cmath>
#include <type_traits>

#include "binaural/HrirSet.h"
#include "data/HrirTable.h"

namespace velto {
namespace {

using data::kAzimuthColumns;
using data::kCellCount;
using data::kElevationRows;
using data::kHrirCellRuns;
using data::kHrirCellRunsLength;
using data::kHrirCount;
using data::kHrirRecordSamples;
using data::kHrirResponses;
using data::kRunEnd;

constexpr float kDegreesPerTurn = 360.0f;
constexpr double kRoundUpFraction = 0.9;  // a fraction of 0.1 degree or more rounds up
constexpr float kExactWrapLimit = 16777216.0f;  // 2^24: beyond, float steps exceed a degree
constexpr int32_t kMaxRow = 90;

// Which record serves each cell; cells outside the runs keep record 0.
// Filled from the cell runs while the library loads, read-only afterwards,
// and never destroyed, so it needs no lock and outlives every lookup.
constinit HrirCell g_cells[kCellCount] = {};
// The same as a set for the renderers: trivially destroyed, so no at-exit
// handler is queued for it.
constinit const HrirSet g_set(kHrirResponses, g_cells);
static_assert(std::is_trivially_destructible_v<HrirSet>);
constinit bool g_built = false;
constinit int32_t g_build_count = 0;

void buildCellMap() {
  for (int32_t n = 0; n < kCellCount; ++n) g_cells[n] = {n, kHrirResponses};
  bool next_is_record = true;
  const int16_t* record = kHrirResponses;
  for (int32_t i = 0; i < kHrirCellRunsLength; ++i) {
    const int32_t value = kHrirCellRuns[i];
    if (next_is_record) {
      if (value >= 0 && value < kHrirCount) record = kHrirResponses + static_cast<std::ptrdiff_t>(value) * kHrirRecordSamples;
      next_is_record = false;
    } else if (value == kRunEnd) {
      next_is_record = true;
    } else if (value >= 0 && value < kCellCount) {
      g_cells[value] = {value, record};
    }
  }
  ++g_build_count;
  g_built = true;
}

[[maybe_unused]] const bool kCellMapLoaded = HrirDatabase::load();

int32_t azimuthColumn(float azimuth) {
  if (!std::isfinite(azimuth)) return 0;
  double wrapped;
  if (std::fabs(azimuth) < kExactWrapLimit) {
    const int32_t turns = static_cast<int32_t>(azimuth / kDegreesPerTurn);
    float a = azimuth - static_cast<float>(turns) * kDegreesPerTurn;
    if (a < 0.0f) a += kDegreesPerTurn;
    wrapped = a;
  } else {
    // Every float this large is a whole number of degrees; fmod is exact.
    wrapped = std::fmod(static_cast<double>(azimuth), 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
  }
  const int32_t k = static_cast<int32_t>(wrapped + kRoundUpFraction);  // 0..360
  return k % kAzimuthColumns;
}

int32_t elevationRow(float elevation) {
  const double e = elevation > 0.0f ? static_cast<double>(elevation) + kRoundUpFraction
                                    : static_cast<double>(elevation) - kRoundUpFraction;
  // No int32 result (NaN or far out of range): the horizontal row.
  int32_t row = 0;
  if (e > -2147483649.0 && e < 2147483648.0) row = static_cast<int32_t>(e);
  if (row > kMaxRow || row < -kMaxRow) {
    const int32_t f = static_cast<int32_t>(std::abs(static_cast<int64_t>(row)) % kMaxRow);
    row = row > 0 ? kMaxRow - f : f - kMaxRow;
  }
  return row;
}

}  // namespace

// A static initialiser of another file may look up before this one's runs.
const HrirCell* HrirDatabase::cellMap() {
  if (!g_built) buildCellMap();
  return g_cells;
}

const HrirSet& HrirDatabase::set() {
  cellMap();
  return g_set;
}

int32_t HrirDatabase::cellFor(float azimuth, float elevation) {
  return azimuthColumn(azimuth) * kElevationRows + elevationRow(elevation) + kMaxRow;
}

void HrirDatabase::lookup(float azimuth, float elevation, int32_t count, float* dest) {
  const HrirCell* map = cellMap();
  if (dest == nullptr || count <= 0) return;
  if (count > kMaxLookupSamples) count = kMaxLookupSamples;
  const int16_t* response = map[cellFor(azimuth, elevation)].response;
  for (int32_t i = 0; i < count; ++i) dest[i] = toFloat(response[i]);
}

int32_t HrirDatabase::recordOfCell(int32_t cell) {
  if (cell < 0 || cell >= kCellCount) return -1;
  return static_cast<int32_t>((cellMap()[cell].response - kHrirResponses) / kHrirRecordSamples);
}

bool HrirDatabase::load() {
  cellMap();
  return true;
}

bool HrirDatabase::isBuilt() { return g_built; }

int32_t HrirDatabase::buildCount() { return g_build_count; }

}  // namespace velto
