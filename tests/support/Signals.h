#pragma once

// What the tests feed the module and how they compare what comes out: test
// signals, a stereo rendering, a reference convolution, lags and
// fingerprints. Every generator gives the same samples for the same seed.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "velto/spatial_audio_extension.h"

namespace velto::test {

// Both ears of a rendering.
struct Stereo {
  std::vector<float> left, right;

  Stereo() = default;
  explicit Stereo(std::size_t frames) : left(frames), right(frames) {}
  Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}
};

// Uniform noise in [-amplitude, amplitude).
inline std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// A talker at about -20 dBFS: below the output compressors' threshold.
inline std::vector<float> talkerNoise(std::size_t frames, unsigned seed, float amplitude = 0.1f) {
  return noise(frames, seed, amplitude);
}

// Gaussian noise of standard deviation sigma.
inline std::vector<float> gaussianNoise(std::size_t n, unsigned seed, float sigma) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, sigma);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// xorshift32: the same sequence on every platform and compiler, standard
// library included.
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

// Host call sizes drawn uniformly from [1, max_frames].
inline std::vector<uint32_t> randomCalls(std::size_t count, uint32_t max_frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> size(1, max_frames);
  std::vector<uint32_t> calls(count);
  for (auto& c : calls) c = size(rng);
  return calls;
}

inline bool allFinite(const float* x, std::size_t n = VELTO_BLOCK_FRAMES) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}
inline bool allFinite(const std::vector<float>& x) { return allFinite(x.data(), x.size()); }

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

// The lag (in fractional frames) at which b best matches a, searched over
// [lo, hi], refined by a parabola through the peak's neighbours.
inline double bestLag(const std::vector<float>& a, const std::vector<float>& b, int lo, int hi) {
  auto corr = [&](int lag) {
    double sum = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j >= 0 && j < static_cast<long>(a.size())) sum += static_cast<double>(a[j]) * b[i];
    }
    return sum;
  };
  int best = lo;
  double best_value = -1e300;
  std::vector<double> values;
  for (int lag = lo; lag <= hi; ++lag) {
    values.push_back(corr(lag));
    if (values.back() > best_value) {
      best_value = values.back();
      best = lag;
    }
  }
  if (best == lo || best == hi) return best;
  const double y0 = values[best - lo - 1], y1 = values[best - lo], y2 = values[best - lo + 1];
  return best + 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
}

// FNV-1a, 64 bits, over bytes; h carries a fingerprint on over several
// arrays. Equal fingerprints of float arrays mean equal bits, to one chance
// in 2^64.
inline constexpr uint64_t kFnv1a64Basis = 1469598103934665603ull;
inline uint64_t fnv1a64(const void* data, std::size_t bytes, uint64_t h = kFnv1a64Basis) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
// The same over values, each taken as its little-endian bytes: on a
// little-endian machine the fingerprint of the bytes, and on a big-endian
// one (s390x) the same number for the same values.
template <typename T>
uint64_t fnv1a64Values(const T* values, std::size_t count, uint64_t h = kFnv1a64Basis) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
  for (std::size_t i = 0; i < count; ++i) {
    uint64_t bits = 0;
    if constexpr (sizeof(T) == 2) bits = std::bit_cast<uint16_t>(values[i]);
    if constexpr (sizeof(T) == 4) bits = std::bit_cast<uint32_t>(values[i]);
    if constexpr (sizeof(T) == 8) bits = std::bit_cast<uint64_t>(values[i]);
    for (std::size_t byte = 0; byte < sizeof(T); ++byte) h = (h ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
  }
  return h;
}
inline uint64_t fnv1a64(const std::vector<float>& x, uint64_t h = kFnv1a64Basis) {
  return fnv1a64Values(x.data(), x.size(), h);
}

}  // namespace velto::test
