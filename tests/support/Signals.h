#pragma once

// Test signals and a reference convolution shared by the DSP tests.
#include <cstddef>
#include <random>
#include <vector>

namespace velto::test {

// Uniform noise in [-1, 1), the same for the same seed.
inline std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// Direct-form convolution of x with h, accumulated in double, cut to x's length.
inline std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h) {
  std::vector<float> y(x.size(), 0.0f);
  for (std::size_t n = 0; n < x.size(); ++n) {
    double acc = 0.0;
    for (std::size_t k = 0; k < h.size() && k <= n; ++k) acc += static_cast<double>(h[k]) * x[n - k];
    y[n] = static_cast<float>(acc);
  }
  return y;
}

}  // namespace velto::test
