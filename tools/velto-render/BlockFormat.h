#pragma once

#include <cstdint>

#include "velto/spatial_audio_extension.h"

namespace velto::render {

// The module's block format as typed constants (the public header's are
// enumerators, which do not mix with floating point).
inline constexpr int64_t kFrames = kBlockFrames;         // samples per block and channel
inline constexpr double kRateHz = kSampleRate;           // Hz
inline constexpr double kBlockSeconds = kFrames / kRateHz;

}  // namespace velto::render
