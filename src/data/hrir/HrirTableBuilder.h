#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/hrir/SofaSet.h"

// The engine's HRIR table made from a SOFA measurement set: the procedure
// that bakes the built-in table at build time, and the one a front end runs
// for a listener's own set. The built-in table is this procedure's output
// for the set the build names, byte for byte.
namespace velto::data::hrir {

struct HrirTable {
  std::vector<int16_t> responses;  // kHrirCount records of kHrirRecordSamples (left, then right)
  std::vector<int32_t> cell_runs;  // kHrirCellRunsLength values, as kHrirCellRuns
  std::string grid;                // the measured grid in words, for a front end's progress line
};

// The widest angle a record may lie from the measurement nearest to it (a
// record below the lowest measured ring: the direction on the ring it is
// made from). A 10-degree grid leaves at most 7; 30 is a grid of some 50
// directions, fewer than any public set measures.
inline constexpr double kMaxGapDeg = 30.0;

// Every record and the cell runs. Throws SofaError when the set leaves a
// direction uncovered (the message names the direction), std::bad_alloc.
HrirTable buildHrirTable(const SofaSet& set);

// The same from a SOFA file's contents in memory, name being what messages
// call the file. Throws SofaError, std::bad_alloc.
HrirTable buildHrirTable(const void* contents, std::size_t bytes, const std::string& name);

// The same from a file, its size checked before it is read. Throws SofaError
// naming the path, std::bad_alloc.
HrirTable buildHrirTableFromFile(const std::string& path);

}  // namespace velto::data::hrir
