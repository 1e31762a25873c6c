#pragma once

#include <cstdint>

// The built-in HRIR set, generated at build time from a SOFA measurement set
// and embedded in the library.
namespace velto::data {

inline constexpr int32_t kHrirCount = 8754;          // records
inline constexpr int32_t kHrirTaps = 100;            // taps per ear
inline constexpr int32_t kHrirRecordSamples = 200;   // left 0..99, right 100..199
inline constexpr int32_t kAzimuthColumns = 359;
inline constexpr int32_t kElevationRows = 181;       // rows -90..90
inline constexpr int32_t kCellCount = kAzimuthColumns * kElevationRows;
inline constexpr int32_t kRunEnd = 88888;            // terminates a record's group of cells
inline constexpr int32_t kHrirCellRunsLength = 2 * kHrirCount + kCellCount;

// kHrirCount records of kHrirRecordSamples 16-bit samples.
extern const int16_t kHrirResponses[kHrirCount * kHrirRecordSamples];
// Per record in increasing order: the record index, its cell numbers
// (column * 181 + row + 90), then kRunEnd.
extern const int32_t kHrirCellRuns[kHrirCellRunsLength];

}  // namespace velto::data
