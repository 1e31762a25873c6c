/*
 * Splits the elevation rows into bands from pole to pole, shares a fixed number of records per
 * azimuth segment among the bands by the cosine of their elevation, and then gives each grid cell
 * to the nearest record of its band. Records are first built band by band, so that cells can find
 * them through an index, and only then sorted into stored order. cellRuns flattens that sorted
 * list, so a record's position in it becomes its stored index. Both public functions throw
 * std::logic_error if their totals miss the table's constants.
 */
#include "data/hrir/HrirLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "data/HrirTable.h"
#include "data/hrir/PortableMath.h"

namespace velto::data::hrir {
namespace {

constexpr int kPoleRows = 3;    // rows 88..90 and -90..-88 form the caps
constexpr int kLowerBands = 30;  // over rows -87..-1
constexpr int kUpperBands = 32;  // over rows 1..87
constexpr int kTopRow = 90 - kPoleRows;
constexpr int kSegments = 4;
constexpr std::array<int, kSegments + 1> kAnchors = {0, 90, 180, 270, 359};  // 359 is column 0 again
// Records per segment over all non-cap bands, chosen so that the horizontal
// anchors land on records 31, 2234, 4413 and 6595.
constexpr std::array<int, kSegments> kSegmentRecords = {2202, 2179, 2182, 2189};

struct Band {
  int first_row;
  int last_row;
  double elevation() const { return 0.5 * (first_row + last_row); }
};

// floor(top * j / n + 1/2) in integers.
int roundedEdge(int j, int n) { return (2 * kTopRow * j + n) / (2 * n); }

// Bands come out in ascending row order, so comparing band indices compares elevations. With 30
// lower bands the first edge is (2 * 87 * 1 + 30) / 60 = 3, which makes the first band rows
// -87..-85.
std::vector<Band> bands() {
  std::vector<Band> out;
  out.push_back({-90, -90 + kPoleRows - 1});
  for (int j = 0; j < kLowerBands; ++j)
    out.push_back({-kTopRow + roundedEdge(j, kLowerBands), -kTopRow + roundedEdge(j + 1, kLowerBands) - 1});
  out.push_back({0, 0});
  for (int j = 0; j < kUpperBands; ++j) out.push_back({1 + roundedEdge(j, kUpperBands), roundedEdge(j + 1, kUpperBands)});
  out.push_back({kTopRow + 1, 90});
  return out;
}

// Largest-remainder apportionment of total over weights with lo <= share <= hi;
// equal remainders go to the lower index.
std::vector<int> apportion(int total, const std::vector<double>& weights, int lo, int hi) {
  const int n = static_cast<int>(weights.size());
  std::vector<int> share(n, lo);
  std::vector<bool> capped(n, false);
  int left = total - lo * n;
  std::vector<double> raw(n, 0.0);
  // Capping one share leaves more for the others, so the split is repeated until none exceeds hi.
  // Total 10 over weights 6, 1, 1 with bounds 1..5: 7 are left, the first would get 1 + 5.25 and
  // is held at 5, and the remaining 3 split as 1.5 and 1.5, giving 5, 3, 2.
  for (;;) {
    double weight_sum = 0.0;
    for (int i = 0; i < n; ++i)
      if (!capped[i]) weight_sum += weights[i];
    bool any_over = false;
    for (int i = 0; i < n; ++i)
      if (!capped[i]) raw[i] = left * weights[i] / weight_sum;
    for (int i = 0; i < n; ++i) {
      if (!capped[i] && lo + raw[i] > hi) {
        capped[i] = true;
        share[i] = hi;
        left -= hi - lo;
        any_over = true;
      }
    }
    if (!any_over) break;
  }
  std::vector<int> order;
  int assigned = 0;
  for (int i = 0; i < n; ++i) {
    if (capped[i]) continue;
    share[i] = lo + static_cast<int>(std::floor(raw[i]));
    assigned += static_cast<int>(std::floor(raw[i]));
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return raw[a] - std::floor(raw[a]) > raw[b] - std::floor(raw[b]);
  });
  for (int k = 0; k < left - assigned; ++k) ++share[order[k]];
  return share;
}

int cellOf(int column, int row) { return column * kElevationRows + row + 90; }

}  // namespace

std::vector<HrirRecordDirection> buildHrirLayout() {
  const std::vector<Band> band = bands();
  const int band_count = static_cast<int>(band.size());
  const int horizon = 1 + kLowerBands;
  std::array<int, kSegments> length{};
  for (int q = 0; q < kSegments; ++q) length[q] = kAnchors[q + 1] - kAnchors[q];

  // Records per band and segment.
  std::vector<std::array<int, kSegments>> runs(band_count);
  std::vector<int> inner;
  std::vector<double> weights;
  for (int b = 1; b + 1 < band_count; ++b) {
    if (b == horizon) continue;
    inner.push_back(b);
    weights.push_back(cosDeg(band[b].elevation()));
  }
  for (int q = 0; q < kSegments; ++q) {
    runs[horizon][q] = length[q];
    // The horizon's one record per column is taken off first. At least 1 gives every band a record
    // on each anchor; at most one per column keeps the spacing at a degree or more, so no record
    // ends up without cells.
    const std::vector<int> share = apportion(kSegmentRecords[q] - length[q], weights, 1, length[q]);
    for (std::size_t i = 0; i < inner.size(); ++i) runs[inner[i]][q] = share[i];
  }

  // Records keyed by band, segment and index within the segment.
  struct Pending {
    double azimuth;
    int band;
    std::vector<int32_t> cells;
  };
  std::vector<Pending> pending;
  std::vector<std::array<std::vector<int>, kSegments>> index(band_count);
  // The caps must stay at positions 0 and 1, which the cell assignment below uses directly.
  pending.push_back({0.0, 0, {}});
  pending.push_back({0.0, band_count - 1, {}});
  for (int b = 1; b + 1 < band_count; ++b) {
    for (int q = 0; q < kSegments; ++q) {
      for (int k = 0; k < runs[b][q]; ++k) {
        index[b][q].push_back(static_cast<int>(pending.size()));
        // k * length is exact and divided once, so equal azimuths in different bands compare equal
        // in the sort.
        pending.push_back({kAnchors[q] + static_cast<double>(k) * length[q] / runs[b][q], b, {}});
      }
    }
  }
  for (int b = 0; b < band_count; ++b) {
    for (int column = 0; column < kAzimuthColumns; ++column) {
      int record;
      if (b == 0) {
        record = 0;
      } else if (b == band_count - 1) {
        record = 1;
      } else {
        int q = kSegments - 1;
        while (kAnchors[q] > column) --q;
        const int m = runs[b][q];
        const int l = length[q];
        // Nearest record centre, halves going up; the last half-record joins
        // the next segment's anchor record.
        int k = (2 * (column - kAnchors[q]) * m + l) / (2 * l);
        // With 30 records over 90 columns, column 89 gives (2 * 89 * 30 + 90) / 180 = 30, one past
        // the end, so it joins the record at 90 degrees. The last segment wraps to azimuth 0.
        if (k == m) {
          q = (q + 1) % kSegments;
          k = 0;
        }
        record = index[b][q][k];
      }
      for (int row = band[b].first_row; row <= band[b].last_row; ++row) pending[record].cells.push_back(cellOf(column, row));
    }
  }

  // Positions held in index are void from here on. The horizontal record at 90 degrees lands on 2
  // caps + 2202 + 30 lower bands = 2234.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    return std::tie(a.azimuth, a.band) < std::tie(b.azimuth, b.band);
  });
  std::vector<HrirRecordDirection> records;
  records.reserve(pending.size());
  for (Pending& p : pending) {
    std::sort(p.cells.begin(), p.cells.end());
    // A cap's centre row would be 89 degrees from the horizon, so caps are set to the pole itself.
    double elevation = band[p.band].elevation();
    if (p.band == 0) elevation = -90.0;
    if (p.band == band_count - 1) elevation = 90.0;
    records.push_back({p.azimuth, elevation, std::move(p.cells)});
  }
  if (static_cast<int>(records.size()) != kHrirCount) throw std::logic_error("HRIR layout: wrong record count");
  return records;
}

std::vector<int32_t> cellRuns(const std::vector<HrirRecordDirection>& records) {
  std::vector<int32_t> runs;
  runs.reserve(kHrirCellRunsLength);
  for (std::size_t r = 0; r < records.size(); ++r) {
    runs.push_back(static_cast<int32_t>(r));
    runs.insert(runs.end(), records[r].cells.begin(), records[r].cells.end());
    runs.push_back(kRunEnd);
  }
  if (static_cast<int>(runs.size()) != kHrirCellRunsLength) throw std::logic_error("HRIR layout: wrong run length");
  return runs;
}

}  // namespace velto::data::hrir
