#include "data/hrir/BandLimitedResampler.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

#include "data/hrir/PortableMath.h"

namespace velto::data::hrir {
namespace {

// 44.1 to 48 kHz: the filter passes sines to 19 kHz within 4e-6 of their
// level (4e-5 dB) and stops by 22.05 kHz, some 100 dB down (a Kaiser window
// with beta 10), so no image of the band above the input's Nyquist
// frequency reaches the output; the transition (1.1 kHz each side of the
// cutoff at 20.95 kHz) is what 128 taps of that window give, and lies above
// the 18 kHz where the HRIR set's equaliser ends.
constexpr int32_t kHalfWidth = 64;  // taps each side, in periods of the lower rate
constexpr double kCutoff = 0.95;    // of the lower rate's Nyquist frequency
constexpr double kKaiserBeta = 10.0;

}  // namespace

BandLimitedResampler::BandLimitedResampler(int32_t from_hz, int32_t to_hz) {
  if (from_hz <= 0 || to_hz <= 0) throw std::invalid_argument("sample rates must be positive");
  const int64_t common = std::gcd(from_hz, to_hz);
  step_ = from_hz / common;
  phases_ = to_hz / common;
  // Going down, the band ends at the output's Nyquist frequency and the
  // filter spans as many output periods as it spans input periods going up.
  const double scale = to_hz < from_hz ? static_cast<double>(to_hz) / from_hz : 1.0;
  cutoff_ = kCutoff * scale;
  const int32_t half = static_cast<int32_t>(std::ceil(kHalfWidth / scale));
  const double window_norm = besselI0(kKaiserBeta);
  filters_.resize(static_cast<std::size_t>(phases_));
  for (int64_t p = 0; p < phases_; ++p) {
    std::vector<double>& taps = filters_[static_cast<std::size_t>(p)];
    taps.resize(2 * static_cast<std::size_t>(half));
    for (int32_t i = -half + 1; i <= half; ++i) {
      // The output instant lies p / phases past input n0; tap i weighs n0 + i.
      const double tau = static_cast<double>(p - i * phases_) / static_cast<double>(phases_);
      const double x = cutoff_ * tau;
      const double sinc = x == 0.0 ? 1.0 : sinPi(x) / (3.14159265358979323846 * x);
      const double r = tau / half;
      const double window = besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / window_norm;
      taps[static_cast<std::size_t>(i + half - 1)] = cutoff_ * sinc * window;
    }
  }
}

int32_t BandLimitedResampler::outputLength(int32_t input_length) const {
  // ceil(length * to / from), as the responses' span in output periods.
  return static_cast<int32_t>((static_cast<int64_t>(input_length) * phases_ + step_ - 1) / step_);
}

std::vector<double> BandLimitedResampler::resample(const float* x, int32_t length) const {
  std::vector<double> out(static_cast<std::size_t>(outputLength(length)));
  const int32_t half = static_cast<int32_t>(filters_[0].size() / 2);
  for (std::size_t j = 0; j < out.size(); ++j) {
    const int64_t position = static_cast<int64_t>(j) * step_;
    const int64_t n0 = position / phases_;
    const std::vector<double>& taps = filters_[static_cast<std::size_t>(position % phases_)];
    double sum = 0.0;
    for (int32_t i = -half + 1; i <= half; ++i) {
      const int64_t n = n0 + i;
      if (n >= 0 && n < length) sum += taps[static_cast<std::size_t>(i + half - 1)] * x[n];
    }
    out[j] = sum;
  }
  return out;
}

}  // namespace velto::data::hrir
