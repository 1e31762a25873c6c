#pragma once

#include <cstdint>

// The built-in stereo room response, generated at build time.
namespace velto::data {

inline constexpr int32_t kReverbResponseFrames = 8192;  // per channel, 48 kHz

// Channel after channel: left in 0..8191, right in 8192..16383.
extern const int16_t kReverbResponse[2 * kReverbResponseFrames];

}  // namespace velto::data
