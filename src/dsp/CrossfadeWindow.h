#pragma once

#include <cmath>
#include <cstdint>

namespace velto {

// Sample i of the convolvers' crossfade window: a Hann window of `length`
// points (fade blocks times block size), zero at both ends, whose first half
// fades a new response in and whose second half fades the old one out. Built
// in double with pi as 3.1415926, the value the fades were designed with.
inline float crossfadeWindowAt(int32_t i, int32_t length) {
  constexpr double kPi = 3.1415926;
  return static_cast<float>(0.5 * std::cos((2.0 * i + 1 - length) * kPi / (length - 1)) + 0.5);
}

}  // namespace velto
