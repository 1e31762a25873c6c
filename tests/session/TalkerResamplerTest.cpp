// The conference's talker input filter against what it promises: a sine in
// the pass band comes out at its level and at the instant the delay says,
// one in the stop band does not, at every host rate.
#include "session/TalkerResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "session/HostRates.h"

namespace velto::session {
namespace {

struct Heard {
  double gain;        // of the output's sine against the input's
  double worst_error; // of the output against the ideal delayed sine, of its amplitude
};

// A sine of frequency_hz at the host's rate through the filter, in calls of
// odd sizes, against the same sine sampled at 48 kHz taps() / 2 host frames
// later; measured after the filter has filled.
Heard sine(double rate, double frequency_hz) {
  const TalkerResamplerTable table(rate);
  TalkerResampler resampler(table, 256);
  resampler.start(0);
  const auto frames = static_cast<int64_t>(rate / 2);
  std::vector<float> in(static_cast<size_t>(frames));
  for (int64_t n = 0; n < frames; ++n) {
    in[static_cast<size_t>(n)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency_hz * n / rate));
  }
  std::vector<float> out;
  int64_t made = 0;
  float chunk[2048];
  for (int64_t at = 0; at < frames;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(at % 3 == 0 ? 211 : 97, frames - at));
    resampler.push({in.data() + at, static_cast<size_t>(n)});
    at += n;
    const int64_t ready = at * 48000 / static_cast<int64_t>(rate);
    resampler.render(made, {chunk, static_cast<size_t>(ready - made)});
    out.insert(out.end(), chunk, chunk + (ready - made));
    made = ready;
  }
  double out_energy = 0.0, worst = 0.0;
  const auto settle = static_cast<size_t>(0.05 * 48000);
  for (size_t m = settle; m < out.size(); ++m) {
    const double t = static_cast<double>(m) / 48000.0 - table.delayFrames() / rate;
    const double ideal = 0.5 * std::sin(2.0 * M_PI * frequency_hz * t);
    worst = std::max(worst, std::fabs(out[m] - ideal) / 0.5);
    out_energy += static_cast<double>(out[m]) * out[m];
  }
  const double in_energy = 0.125 * static_cast<double>(out.size() - settle);
  return {std::sqrt(out_energy / in_energy), worst};
}

TEST(TalkerResampler, ThePassBandComesThroughAtTheDelayAndTheStopBandDoesNot) {
  for (const double rate : kHostRatesHz) {
    if (rate == 48000.0) continue;
    SCOPED_TRACE(rate);
    const double nyquist = 0.5 * std::min(rate, 48000.0);
    for (const double fraction : {0.05, 0.4, 0.75}) {
      const Heard passed = sine(rate, fraction * nyquist);
      EXPECT_NEAR(passed.gain, 1.0, 2e-4) << fraction;
      EXPECT_LE(passed.worst_error, 1e-4) << fraction;
    }
    // Beyond 1.2 of the lower Nyquist frequency (below the higher one).
    if (rate > 48000.0) {
      const Heard stopped = sine(rate, 1.25 * nyquist);
      EXPECT_LE(20.0 * std::log10(stopped.gain), -90.0);
    }
  }
  EXPECT_EQ(TalkerResamplerTable(44100.0).taps(), 32);
}

}  // namespace
}  // namespace velto::session
