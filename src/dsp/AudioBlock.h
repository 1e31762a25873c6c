#pragma once

#include <cstdint>

namespace velto {

// The engine's block: 10 ms at 48 kHz, mono in, one array per ear out.
inline constexpr int32_t kBlockFrames = 480;
inline constexpr int32_t kSampleRate = 48000;  // Hz

}  // namespace velto
