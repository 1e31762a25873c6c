#pragma once

#include <cstdint>
#include <vector>

// The assignment of the 359 x 181 direction grid to the stored HRIR records:
// elevation bands whose azimuth spacing widens as 1/cos(elevation), four
// azimuth segments anchored at 0, 90, 180 and 270 degrees, records sorted by
// (azimuth, elevation).
namespace velto::data::hrir {

struct HrirRecordDirection {
  double azimuth;    // degrees, counter-clockwise, [0, 360)
  double elevation;  // degrees
  std::vector<int32_t> cells;  // column * 181 + row + 90, ascending
};

// All records in stored order; every cell appears in exactly one of them.
std::vector<HrirRecordDirection> buildHrirLayout();

// The cell-runs list: per record its index, its cells, then kRunEnd.
std::vector<int32_t> cellRuns(const std::vector<HrirRecordDirection>& records);

}  // namespace velto::data::hrir
