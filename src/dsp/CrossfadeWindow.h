#pragma once

#include <cstdint>
#include <memory>

namespace velto {

// Sample i of the convolvers' crossfade window: a Hann window of `length`
// points (fade blocks times block size), zero at both ends, whose first half
// fades a new response in and whose second half fades the old one out. Built
// in double with pi as 3.1415926, the value the fades were designed with.
float crossfadeWindowAt(int32_t i, int32_t length);

// Points 0 to 2 * half - 1 of that window (the rising half, then as many
// falling points from `half` on): for the engine's fade (length 512, half
// 256) the one copy built when the library was loaded, for any other a copy
// of the caller's own; null when memory cannot be had.
std::shared_ptr<const float> sharedCrossfadeWindow(int32_t length, int32_t half);

// Builds the engine's window if the library's loading has not yet; false
// when it could not be built.
bool loadEngineCrossfadeWindow();

}  // namespace velto
