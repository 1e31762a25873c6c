#pragma once

// Deterministic test signals shared by the robustness tests.
#include <cmath>
#include <cstdint>
#include <vector>

#include "velto/spatial_audio_extension.h"

namespace velto::test {

// xorshift32: the same sequence on every platform and compiler.
class Xorshift {
 public:
  explicit Xorshift(uint32_t seed) : state_(seed == 0 ? 1u : seed) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [-1, 1).
  float bipolar() { return static_cast<float>(next() >> 8) * (2.0f / 16777216.0f) - 1.0f; }
  // Uniform in [lo, hi).
  float uniform(float lo, float hi) { return lo + (hi - lo) * 0.5f * (bipolar() + 1.0f); }

 private:
  uint32_t state_;
};

// A voice-like block: noise shaped by a slow tone, peak about amplitude.
inline std::vector<float> noiseBlock(Xorshift& rng, float amplitude) {
  std::vector<float> block(VELTO_BLOCK_FRAMES);
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
    block[i] = amplitude * (0.6f * rng.bipolar() + 0.4f * std::sin(0.031f * static_cast<float>(i)));
  }
  return block;
}

inline bool allFinite(const float* x, int n = VELTO_BLOCK_FRAMES) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

}  // namespace velto::test
