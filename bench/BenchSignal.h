#pragma once

// The benchmark programs' shared test signal and their per-block counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace velto_bench {

// Uniform noise under a 4 Hz syllable envelope (0.1 to 1 of peak), at 48 kHz.
inline std::vector<float> speechNoise(std::size_t frames, float peak, uint32_t seed) {
  std::vector<float> x(frames);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const float envelope = 0.55f + 0.45f * std::sin(2.0f * 3.14159265f * 4.0f * static_cast<float>(n) / 48000.0f);
    x[n] = peak * envelope * noise(rng);
  }
  return x;
}

// us_per_block: microseconds per 10 ms block, for blocks_per_iteration blocks
// in each timed iteration.
inline void reportPerBlock(benchmark::State& state, double blocks_per_iteration = 1.0) {
  state.counters["us_per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blocks_per_iteration * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace velto_bench
