/*
 * Measures how far the right ear trails the left and how much louder the left is per band. Each
 * frame of both ears is transformed, and its powers and cross-spectrum are added up bin by bin.
 * The low bins of the cross-spectrum then give the delay, and the powers give the level
 * differences. The sums are not divided by the number of frames, since neither a peak's place nor
 * a ratio depends on it.
 */
#include "support/InterauralCues.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"

namespace velto::test {
namespace {

constexpr int kFrame = 2048;
constexpr int kHop = kFrame / 2;
constexpr double kBinHz = 48000.0 / kFrame;
constexpr double kLowPassHz = 1500.0;  // where the interaural phase is unambiguous for a head
constexpr int kMaxLag = 60;            // samples, beyond any head

}  // namespace

InterauralCues interauralCues(const float* left, const float* right, std::size_t length) {
  const RealFft fft(kFrame);
  AlignedBuffer in(kFrame), l(kFrame), r(kFrame);
  std::vector<double> power_left(kFrame / 2, 0.0), power_right(kFrame / 2, 0.0);
  std::vector<double> cross_re(kFrame / 2, 0.0), cross_im(kFrame / 2, 0.0);
  const bool single = length <= static_cast<std::size_t>(kFrame);
  const auto frame = [&](const float* x, std::size_t start, AlignedBuffer& out) {
    std::fill(in.data(), in.data() + kFrame, 0.0f);
    for (int n = 0; n < kFrame && start + n < length; ++n) {
      const double window = single ? 1.0 : 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * n / kFrame);
      in[n] = static_cast<float>(x[start + n] * window);
    }
    fft.forward(in.data(), out.data());
  };
  // A tail that does not fill a frame is dropped: 5000 samples give frames at 0, 1024 and 2048
  // only.
  for (std::size_t start = 0; single ? start == 0 : start + kFrame <= length; start += kHop) {
    frame(left, start, l);
    frame(right, start, r);
    for (int k = 1; k < kFrame / 2; ++k) {
      const double lr = l[2 * k], li = l[2 * k + 1], rr = r[2 * k], ri = r[2 * k + 1];
      power_left[k] += lr * lr + li * li;
      power_right[k] += rr * rr + ri * ri;
      cross_re[k] += lr * rr + li * ri;  // conj(L) R
      cross_im[k] += lr * ri - li * rr;
    }
    if (single) break;
  }

  InterauralCues cues{};
  // The cross-correlation below the corner, lag by lag (a direct sum over
  // the bins: 121 lags of 64 bins).
  const int last_bin = static_cast<int>(kLowPassHz / kBinHz);
  // A right ear d samples late turns bin k of the cross-spectrum by -2 pi k d / 2048; lag = d
  // undoes that in every bin, so the terms add up there.
  const auto at = [&](double lag) {
    double c = 0.0;
    for (int k = 1; k <= last_bin; ++k) {
      const double phase = 2.0 * 3.14159265358979323846 * k * lag / kFrame;
      c += cross_re[k] * std::cos(phase) - cross_im[k] * std::sin(phase);
    }
    return c;
  };
  int best = 0;
  for (int lag = -kMaxLag; lag <= kMaxLag; ++lag)
    if (at(lag) > at(best)) best = lag;
  const double cm = at(best - 1), c0 = at(best), cp = at(best + 1);
  const double den = cm - 2.0 * c0 + cp;
  // Values 0.8, 1.0 and 0.9 give 0.5 * (-0.1) / (-0.3), a step of 0.17 toward the larger
  // neighbour.
  cues.delay_samples = best + (den != 0.0 ? 0.5 * (cm - cp) / den : 0.0);

  for (std::size_t b = 0; b < InterauralCues::kBandCentresHz.size(); ++b) {
    double pl = 0.0, pr = 0.0;
    for (int k = 1; k < kFrame / 2; ++k) {
      const double hz = k * kBinHz;
      // The 500 Hz band takes bins 16 to 30, 375 to 703 Hz.
      if (hz < InterauralCues::kBandCentresHz[b] / std::sqrt(2.0) || hz >= InterauralCues::kBandCentresHz[b] * std::sqrt(2.0))
        continue;
      pl += power_left[k];
      pr += power_right[k];
    }
    cues.level_difference_db[b] = 10.0 * std::log10(pl / pr);
  }
  return cues;
}

}  // namespace velto::test
