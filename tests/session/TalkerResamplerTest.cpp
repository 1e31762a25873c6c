// The conference's talker input filter against what it promises: a sine in
// the pass band comes out at its level and at the instant the delay says,
// one in the stop band does not, at every host rate; what the engine would
// refuse to hear (NaN, infinities, subnormals, magnitudes beyond its limit)
// it hears as the engine does.
#include "session/TalkerResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/SanitizeInput.h"
#include "session/HostRates.h"
#include "support/Signals.h"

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

// Garbage among the samples, across the ring's wrap: the output is what the
// sanitised input gives, bit for bit, and finite throughout.
TEST(TalkerResampler, HearsItsInputSanitisedAsTheEngineDoes) {
  const TalkerResamplerTable table(44100.0);
  constexpr int32_t kCall = 441;
  std::vector<float> raw = test::noise(20 * kCall, 9, 0.5f);
  for (size_t i = 300; i < raw.size(); i += 977) {
    raw[i] = std::nanf("");
    raw[i + 1] = std::numeric_limits<float>::infinity();
    raw[i + 2] = -3e30f;
    raw[i + 3] = 1e-40f;
  }
  std::vector<float> clean(raw.size());
  sanitizeInput(raw.data(), clean.data(), static_cast<int32_t>(raw.size()));
  const auto render = [&](const std::vector<float>& in) {
    TalkerResampler resampler(table, kCall);
    std::vector<float> out;
    int64_t made = 0;
    float chunk[1024];
    for (size_t at = 0; at < in.size(); at += kCall) {
      resampler.push({in.data() + at, static_cast<size_t>(kCall)});
      const int64_t ready = static_cast<int64_t>(at + kCall) * 48000 / 44100 - table.taps();
      if (ready <= made) continue;
      resampler.render(made, {chunk, static_cast<size_t>(ready - made)});
      out.insert(out.end(), chunk, chunk + (ready - made));
      made = ready;
    }
    return out;
  };
  const std::vector<float> heard = render(raw);
  EXPECT_EQ(heard, render(clean));
  EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float x) { return std::isfinite(x); }));
}

}  // namespace
}  // namespace velto::session
