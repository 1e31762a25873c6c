#pragma once

#include <cstdint>

#include "velto/spatial_audio_extension.h"

namespace velto::render {

// The module's block format, typed for the arithmetic of the tool; every
// other name comes from velto/spatial_audio.h as it is spelled there.
inline constexpr int64_t kFrames = VELTO_BLOCK_FRAMES;  // samples per block and channel
inline constexpr double kRateHz = VELTO_SAMPLE_RATE;
inline constexpr int kRateInt = VELTO_SAMPLE_RATE;      // Hz, as libsndfile takes it
inline constexpr double kBlockSeconds = kFrames / kRateHz;

}  // namespace velto::render
