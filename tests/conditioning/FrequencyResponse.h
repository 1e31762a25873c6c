#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/AudioBlock.h"

namespace velto::test {

constexpr double kTestSampleRate = 48000.0;

// Gain in dB at frequency_hz of a (decayed) impulse response, by a direct
// DFT in double precision.
inline double gainDbAt(const std::vector<float>& impulse_response, double frequency_hz) {
  const double w = 2.0 * M_PI * frequency_hz / kTestSampleRate;
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < impulse_response.size(); ++n) {
    sum += static_cast<double>(impulse_response[n]) * std::polar(1.0, -w * static_cast<double>(n));
  }
  return 20.0 * std::log10(std::abs(sum));
}

// Impulse response of a block stage (process(in, out) on blocks, in place),
// collected over that many blocks.
template <typename Stage>
std::vector<float> blockImpulseResponse(Stage& stage, int32_t blocks) {
  std::vector<float> response(static_cast<std::size_t>(blocks) * kBlockFrames, 0.0f);
  response[0] = 1.0f;
  for (int32_t b = 0; b < blocks; ++b) {
    const BlockOut block(response.data() + static_cast<std::size_t>(b) * kBlockFrames, kBlockFrames);
    stage.process(block, block);
  }
  return response;
}

}  // namespace velto::test
