#pragma once

#include <cstdint>
#include <span>

namespace velto {

// The engine's block: 10 ms at 48 kHz, mono in, one array per ear out.
inline constexpr int32_t kBlockFrames = 480;
inline constexpr int32_t kSampleRate = 48000;  // Hz

// A block as a stage reads it and as it writes it. The length is the
// view's type, so no stage takes a count or checks for a null array; a
// stage that works in place is handed the same array as both.
using BlockIn = std::span<const float, kBlockFrames>;
using BlockOut = std::span<float, kBlockFrames>;

}  // namespace velto
