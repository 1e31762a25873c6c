#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "dsp/RoundedMath.h"
#include "dsp/SharedTable.h"

namespace velto {

// Sample i of the convolvers' crossfade window: a Hann window of `length`
// points (fade blocks times block size), zero at both ends, whose first half
// fades a new response in and whose second half fades the old one out. Built
// in double with pi as 3.1415926, the value the fades were designed with.
inline float crossfadeWindowAt(int32_t i, int32_t length) {
  constexpr double kPi = 3.1415926;
  return static_cast<float>(0.5 * cosRounded((2.0 * i + 1 - length) * kPi / (length - 1)) + 0.5);
}

// Points 0 to 2 * half - 1 of that window (the rising half, then as many
// falling points from `half` on), one copy for every live convolver of the
// same fade; null when memory cannot be had.
inline std::shared_ptr<const float> sharedCrossfadeWindow(int32_t length, int32_t half) {
  return SharedTable<float, std::pair<int32_t, int32_t>>::get({length, half}, [length, half] {
    float* w = new (std::nothrow) float[static_cast<std::size_t>(2 * half)];
    if (w == nullptr) return std::shared_ptr<float>();
    for (int32_t i = 0; i < 2 * half; ++i) w[i] = crossfadeWindowAt(i, length);
    return std::shared_ptr<float>(w, std::default_delete<float[]>());
  });
}

}  // namespace velto
