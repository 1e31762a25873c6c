#pragma once

#include <cstdint>

// The built-in spectral mask curves, generated at build time.
namespace velto::data {

inline constexpr int32_t kMaskRows = 5;    // row 0 flat, rows 1..4 deepening
inline constexpr int32_t kMaskBins = 513;  // bins 0..512 of a 1024-point transform

extern const float kMaskTable[kMaskRows][kMaskBins];

}  // namespace velto::data
