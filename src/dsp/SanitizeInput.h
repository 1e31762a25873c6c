#pragma once

#include <cstdint>

namespace velto {

// Largest input magnitude let through; 120 dB above full scale, far beyond
// any real signal, and low enough that no stage's sums or squares overflow.
inline constexpr float kInputLimit = 1.0e6f;

// Copies frames samples from input to output so that no stage ever holds a
// value it cannot recover from: NaN, infinities and subnormals become 0, and
// finite samples are clamped to +-kInputLimit. A decoder's garbage block would
// otherwise stay in every filter history, overlap tail and compressor envelope
// for the life of the instance. Null arrays are ignored.
void sanitizeInput(const float* input, float* output, int32_t frames);

}  // namespace velto
