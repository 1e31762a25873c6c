#include "binaural/HrirSet.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "binaural/HrirDatabase.h"
#include "data/HrirTable.h"

namespace velto {
namespace {

using data::kCellCount;
using data::kHrirCount;
using data::kHrirRecordSamples;
using data::kRunEnd;

// A set of its own: its records, its map into them, and the set reading
// both, freed together with the last holder.
struct OwnedSet {
  OwnedSet(std::vector<int16_t> records, std::vector<HrirCell> map)
      : responses(std::move(records)),
        cells(std::move(map)),
        set(responses.data(), cells.data(), responses.capacity() * sizeof(int16_t) + cells.capacity() * sizeof(HrirCell)) {}
  std::vector<int16_t> responses;
  std::vector<HrirCell> cells;  // pointing into responses, whose buffer the moves keep
  HrirSet set;
};

}  // namespace

std::shared_ptr<const HrirSet> HrirSet::builtIn() {
  // No owner: the aliasing pointer counts nothing and frees nothing.
  return std::shared_ptr<const HrirSet>(std::shared_ptr<const void>(), &HrirDatabase::set());
}

bool HrirSet::loadBuiltIn() { return HrirDatabase::load(); }

bool HrirSet::isBuiltIn() const { return this == &HrirDatabase::set(); }

std::shared_ptr<const HrirSet> HrirSet::fromTable(std::vector<int16_t> responses, const std::vector<int32_t>& cell_runs) {
  if (responses.size() != static_cast<std::size_t>(kHrirCount) * kHrirRecordSamples)
    throw std::invalid_argument("HRIR set: not " + std::to_string(kHrirCount) + " records");
  // The same walk as the built-in map's, but nothing is left to chance: every
  // cell exactly once, every record index in range.
  std::vector<HrirCell> cells(kCellCount, HrirCell{0, nullptr});
  bool next_is_record = true;
  const int16_t* record = nullptr;
  int32_t assigned = 0;
  for (int32_t value : cell_runs) {
    if (next_is_record) {
      if (value < 0 || value >= kHrirCount) throw std::invalid_argument("HRIR set: a record index out of range");
      record = responses.data() + static_cast<std::ptrdiff_t>(value) * kHrirRecordSamples;
      next_is_record = false;
    } else if (value == kRunEnd) {
      next_is_record = true;
    } else {
      if (value < 0 || value >= kCellCount || cells[value].response != nullptr)
        throw std::invalid_argument("HRIR set: a cell out of range or assigned twice");
      cells[value] = {value, record};
      ++assigned;
    }
  }
  if (assigned != kCellCount) throw std::invalid_argument("HRIR set: a cell without a record");
  const auto owned = std::make_shared<const OwnedSet>(std::move(responses), std::move(cells));
  return std::shared_ptr<const HrirSet>(owned, &owned->set);
}

void HrirSet::lookup(float azimuth, float elevation, int32_t count, float* dest) const {
  if (dest == nullptr || count <= 0) return;
  if (count > HrirDatabase::kMaxLookupSamples) count = HrirDatabase::kMaxLookupSamples;
  const int16_t* response = cells_[HrirDatabase::cellFor(azimuth, elevation)].response;
  for (int32_t i = 0; i < count; ++i) dest[i] = HrirDatabase::toFloat(response[i]);
}

int32_t HrirSet::recordOfCell(int32_t cell) const {
  if (cell < 0 || cell >= kCellCount) return -1;
  return static_cast<int32_t>((cells_[cell].response - responses_) / kHrirRecordSamples);
}

}  // namespace velto
