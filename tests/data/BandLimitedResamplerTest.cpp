#include "data/hrir/BandLimitedResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace velto::data::hrir {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double frequency_hz, int rate_hz, int length) {
  std::vector<float> x(length);
  for (int n = 0; n < length; ++n) x[n] = static_cast<float>(std::sin(2.0 * kPi * frequency_hz * n / rate_hz));
  return x;
}

// 44.1 kHz to 48 kHz: a sine comes out as the same sine sampled at 48 kHz,
// at the same instants (nothing delayed), across the band the HRIR set
// uses; away from the ends, where the filter would reach past the input.
TEST(BandLimitedResampler, SinesKeepTheirLevelAndPhaseUpTo19Kilohertz) {
  const BandLimitedResampler resampler(44100, 48000);
  constexpr int kLength = 2048;
  for (const double hz : {100.0, 1000.0, 8000.0, 16000.0, 19000.0}) {
    const std::vector<double> y = resampler.resample(sine(hz, 44100, kLength).data(), kLength);
    ASSERT_EQ(y.size(), static_cast<std::size_t>(resampler.outputLength(kLength)));
    double worst = 0.0;
    for (std::size_t j = 80; j + 80 < y.size(); ++j)
      worst = std::max(worst, std::fabs(y[j] - std::sin(2.0 * kPi * hz * static_cast<double>(j) / 48000.0)));
    std::printf("%.0f Hz: largest error %.2g\n", hz, worst);
    // The float input alone is good to 6e-8; the rest is the passband's ripple.
    EXPECT_LT(worst, 1e-5) << hz << " Hz";
  }
}

// An impulse at the first input sample peaks at the first output sample
// (the filter's centre, 0.95 of the lower rate's band) and the response
// spans as many output samples as the input covers: 512 at 44.1 kHz, 558.
TEST(BandLimitedResampler, ImpulseStaysAtTimeZeroAndTheSpanIsKept) {
  const BandLimitedResampler resampler(44100, 48000);
  std::vector<float> impulse(512, 0.0f);
  impulse[0] = 1.0f;
  const std::vector<double> y = resampler.resample(impulse.data(), 512);
  ASSERT_EQ(y.size(), 558u);
  EXPECT_NEAR(y[0], 0.95, 1e-12);
  EXPECT_EQ(std::max_element(y.begin(), y.end()) - y.begin(), 0);
  EXPECT_EQ(resampler.outputLength(1), 2);
  EXPECT_EQ(BandLimitedResampler(48000, 48000).outputLength(512), 512);
}

// Going down, the band ends below the output's Nyquist frequency: a 23 kHz
// sine at 48 kHz, above 22.05 kHz, is gone at 44.1 kHz.
TEST(BandLimitedResampler, DownsamplingRemovesWhatTheLowerRateCannotHold) {
  const BandLimitedResampler resampler(48000, 44100);
  constexpr int kLength = 4096;
  const std::vector<double> high = resampler.resample(sine(23000.0, 48000, kLength).data(), kLength);
  const std::vector<double> low = resampler.resample(sine(1000.0, 48000, kLength).data(), kLength);
  double high_peak = 0.0, low_peak = 0.0;
  for (std::size_t j = 100; j + 100 < high.size(); ++j) {
    high_peak = std::max(high_peak, std::fabs(high[j]));
    low_peak = std::max(low_peak, std::fabs(low[j]));
  }
  EXPECT_LT(high_peak, 1e-4);
  EXPECT_NEAR(low_peak, 1.0, 1e-4);
  EXPECT_THROW(BandLimitedResampler(0, 48000), std::invalid_argument);
}

}  // namespace
}  // namespace velto::data::hrir
