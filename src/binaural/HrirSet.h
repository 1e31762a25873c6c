#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velto {

struct HrirCell;
template <typename T>
class LoadTimeTable;

// One set of HRIR records with its cell map, as the anechoic renderer reads
// it: the built-in set (HrirDatabase's records and map, built while the
// library loads), or a listener's own set made by a front end from a SOFA
// file (data/hrir/HrirTableBuilder.h). Read-only once made and shared by
// every renderer built on it; each renderer holds it until it is destroyed.
class HrirSet {
 public:
  // The built-in set, made while the library loads (as the other shared
  // tables are); null only when it could not be made.
  static std::shared_ptr<const HrirSet> builtIn();
  // Makes the built-in set if the library's loading has not yet; false
  // when it could not be made.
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
  bool isBuiltIn() const { return own_responses_.empty(); }
  // The heap the set holds of its own (0 for the built-in set, which is the
  // library's static data).
  std::size_t heapBytes() const;

  HrirSet(const int16_t* responses, const HrirCell* cells);  // the built-in set's
  HrirSet(std::vector<int16_t> responses, std::vector<HrirCell> cells);
  ~HrirSet();
  HrirSet(const HrirSet&) = delete;
  HrirSet& operator=(const HrirSet&) = delete;

 private:
  // The built-in set for LoadTimeTable, which holds it from the library's load on.
  friend class LoadTimeTable<HrirSet>;
  static std::shared_ptr<const HrirSet> build();

  std::vector<int16_t> own_responses_;
  std::vector<HrirCell> own_cells_;
  const int16_t* responses_;
  const HrirCell* cells_;
};

}  // namespace velto
