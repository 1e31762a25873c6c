#include "data/hrir/BandLimitedResampler.h"

#include <algorithm>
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
  resample(x, length, 1, outputLength(length), out.data());
  return out;
}

void BandLimitedResampler::resample(const float* x, int32_t length, int32_t count, int32_t kept, double* out) const {
  const int64_t half = static_cast<int64_t>(filters_[0].size() / 2);
  // Output j sums taps i = -half + 1 .. half against inputs n0 + i in order.
  // The inputs are padded with zeros beyond their ends: a sum that starts
  // at +0 and meets a product of zero before its first other term stays +0,
  // and one past its last term is unchanged (a sum of these terms is never
  // -0), so the sums are those of the terms within the input alone. The
  // responses are summed side by side, a group at a time, from a copy that
  // holds the group's samples of one instant together: each response's
  // sum runs in its own order, and the loop over the group vectorises.
  constexpr int32_t kGroup = 32;
  const int64_t last_n0 = static_cast<int64_t>(kept) * step_ / phases_;
  const int64_t rows = last_n0 + 2 * half;
  std::vector<float> group(static_cast<std::size_t>(rows * kGroup));
  double sum[kGroup];
  for (int32_t first = 0; first < count; first += kGroup) {
    const int32_t members = std::min(kGroup, count - first);
    // Row n + half - 1 holds sample n of every member; output j's terms
    // start at row n0.
    std::fill(group.begin(), group.end(), 0.0f);
    for (int32_t r = 0; r < members; ++r) {
      const float* response = x + static_cast<std::ptrdiff_t>(first + r) * length;
      for (int32_t n = 0; n < length && n + half - 1 < rows; ++n)
        group[static_cast<std::size_t>((n + half - 1) * kGroup + r)] = response[n];
    }
    for (int64_t j = 0; j < kept; ++j) {
      const int64_t position = j * step_;
      const double* taps = filters_[static_cast<std::size_t>(position % phases_)].data();
      const float* row = group.data() + position / phases_ * kGroup;
      std::fill(sum, sum + kGroup, 0.0);
      for (int64_t i = 0; i < 2 * half; ++i, row += kGroup)
        for (int32_t r = 0; r < kGroup; ++r) sum[r] += taps[i] * row[r];
      for (int32_t r = 0; r < members; ++r) out[static_cast<std::ptrdiff_t>(first + r) * kept + j] = sum[r];
    }
  }
}

}  // namespace velto::data::hrir
