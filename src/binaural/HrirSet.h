#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velto {

struct HrirCell;

// One set of HRIR records with its cell map, as the anechoic renderer reads
// it: the built-in set (HrirDatabase's records and map, static data built
// while the library loads), or a listener's own set made by a front end from
// a SOFA file (data/hrir/HrirTableBuilder.h). Read-only once made and shared
// by every renderer built on it; each renderer holds it until it is
// destroyed.
class HrirSet {
 public:
  // The built-in set: the library's static data, never null, held without
  // a count (it needs no heap, no lock and no at-exit handler; it lives as
  // long as the library).
  static std::shared_ptr<const HrirSet> builtIn();
  // Builds the built-in set's cell map if the library's loading has not
  // yet. Always true: the map is static storage.
  static bool loadBuiltIn();

  // A set of its own from kHrirCount records of kHrirRecordSamples samples
  // and the cell runs that assign every cell one of them (kHrirCellRuns'
  // form). Throws std::invalid_argument when the sizes are wrong or a cell is
  // left unassigned, assigned twice or to a record that does not exist;
  // std::bad_alloc.
  static std::shared_ptr<const HrirSet> fromTable(std::vector<int16_t> responses, const std::vector<int32_t>& cell_runs);

  // HrirDatabase::lookup on this set: the first count samples (at most 200)
  // of the record serving the direction, as floats.
  void lookup(float azimuth, float elevation, int32_t count, float* dest) const;
  // The record serving a cell number in 0..64978, or -1 outside.
  int32_t recordOfCell(int32_t cell) const;
  // Whether this is the built-in set.
  bool isBuiltIn() const;
  // The heap the set holds of its own: its records and its cell map (none
  // for the built-in set).
  std::size_t heapBytes() const { return heap_bytes_; }

  // The records and the map a set reads (neither owned).
  constexpr HrirSet(const int16_t* responses, const HrirCell* cells, std::size_t heap_bytes = 0)
      : responses_(responses), cells_(cells), heap_bytes_(heap_bytes) {}
  HrirSet(const HrirSet&) = delete;
  HrirSet& operator=(const HrirSet&) = delete;

 private:
  const int16_t* responses_;
  const HrirCell* cells_;
  std::size_t heap_bytes_;
};

}  // namespace velto
