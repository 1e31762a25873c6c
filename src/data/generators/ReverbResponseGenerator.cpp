// Writes the built-in stereo room response: 2 x 8192 16-bit samples at
// 48 kHz, left channel then right channel.
//
// Each channel is seeded Gaussian noise, split into three bands whose
// levels drift apart over time (the highs die first, so the tail darkens),
// thinned at the start so that reflections arrive sparsely before the field
// becomes diffuse, and shaped to an energy envelope: a build-up followed by a
// two-slope decay. The envelope's decay constants are fitted to the wanted
// energy-arrival times and overall decay; a common noise component, scaled by
// bisection, sets the correlation of the two channels.
//
// usage: velto_reverb_response_generator [--byte-order=big|little] <out.bin>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/ReverbResponse.h"
#include "data/generators/GeneratorSupport.h"

namespace {

using velto::data::generators::GaussianSource;
using velto::data::generators::quantizeSample;
using velto::data::generators::sampleToDouble;

constexpr int kFrames = velto::data::kReverbResponseFrames;
constexpr double kSampleRateHz = 48000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kSegmentFrames = 512;      // decay is judged per segment
constexpr int kChunkFrames = 32;         // envelope correction resolution
constexpr double kDiffuseAfterFrames = 960.0;  // 20 ms until the field is dense
constexpr double kLowCrossoverHz = 800.0;
constexpr double kHighCrossoverHz = 4000.0;
constexpr double kHighBandLossDb = 15.0;  // highs vs mids over the whole response
constexpr double kLowBandGainDb = 4.0;    // lows vs mids over the whole response
constexpr double kTargetCorrelation = 0.14;

struct ChannelTarget {
  uint32_t seed;
  int leading_zeros;     // first non-zero sample
  double build_frames;   // build-up time constant
  int peak_index;        // where the largest magnitude sits
  int peak_value;        // and its 16-bit magnitude
  double energy_db;      // sum of squares relative to a unit impulse
  int half_energy_index;
  int ninety_energy_index;
  double segment_drop_db;  // loudest 512-sample segment over the last one
};

constexpr std::array<ChannelTarget, 2> kTargets = {{
    {0x5eed1001u, 14, 150.0, 610, 1328, -10.0, 964, 3701, 19.0},
    {0x5eed2002u, 16, 70.0, 266, 1067, -11.0, 1324, 4109, 17.0},
}};

// Energy per sample: build-up times a weighted sum of two exponential decays.
struct Envelope {
  double start;
  double build;
  double fast;    // decay time constants, frames
  double slow;
  double weight;  // share of the fast decay

  double at(int n) const {
    if (n < start) return 0.0;
    const double t = n - start;
    const double rise = 1.0 - std::exp(-t / build);
    return rise * rise * (weight * std::exp(-t / fast) + (1.0 - weight) * std::exp(-t / slow));
  }
};

struct EnergyFigures {
  int half_index;
  int ninety_index;
  double segment_drop_db;
};

EnergyFigures measure(const std::vector<double>& energy) {
  double total = 0.0;
  for (double e : energy) total += e;
  EnergyFigures figures{0, 0, 0.0};
  double sum = 0.0;
  bool half_found = false;
  for (int n = 0; n < kFrames; ++n) {
    sum += energy[n];
    if (!half_found && sum >= 0.5 * total) {
      figures.half_index = n;
      half_found = true;
    }
    if (sum >= 0.9 * total) {
      figures.ninety_index = n;
      break;
    }
  }
  double loudest = 0.0;
  double last = 0.0;
  for (int s = 0; s < kFrames / kSegmentFrames; ++s) {
    double e = 0.0;
    for (int n = 0; n < kSegmentFrames; ++n) e += energy[s * kSegmentFrames + n];
    loudest = std::max(loudest, e);
    last = e;
  }
  figures.segment_drop_db = 10.0 * std::log10(loudest / last);
  return figures;
}

double fitError(const Envelope& envelope, const ChannelTarget& target) {
  std::vector<double> energy(kFrames);
  for (int n = 0; n < kFrames; ++n) energy[n] = envelope.at(n);
  const EnergyFigures f = measure(energy);
  const double e1 = std::log(static_cast<double>(f.half_index) / target.half_energy_index);
  const double e2 = std::log(static_cast<double>(f.ninety_index) / target.ninety_energy_index);
  const double e3 = (f.segment_drop_db - target.segment_drop_db) / 10.0;
  return e1 * e1 + e2 * e2 + e3 * e3;
}

// Fits the decay constants by a deterministic pattern search in log space.
Envelope fitEnvelope(const ChannelTarget& target) {
  std::array<double, 3> p = {std::log(800.0), std::log(3000.0), 0.5};  // log fast, log slow, weight
  auto make = [&](const std::array<double, 3>& q) {
    return Envelope{static_cast<double>(target.leading_zeros), target.build_frames, std::exp(q[0]),
                    std::exp(q[1]), std::clamp(q[2], 0.0, 1.0)};
  };
  double best = fitError(make(p), target);
  double step = 0.5;
  while (step > 1e-4) {
    bool improved = false;
    for (int i = 0; i < 3; ++i) {
      for (double sign : {1.0, -1.0}) {
        std::array<double, 3> q = p;
        q[i] += sign * step * (i == 2 ? 0.5 : 1.0);
        const double e = fitError(make(q), target);
        if (e < best) {
          best = e;
          p = q;
          improved = true;
        }
      }
    }
    if (!improved) step *= 0.5;
  }
  return make(p);
}

// One-pole low-pass, run forward over a whole signal.
std::vector<double> lowPass(const std::vector<double>& x, double corner_hz) {
  const double a = std::exp(-2.0 * kPi * corner_hz / kSampleRateHz);
  std::vector<double> y(x.size());
  double state = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) y[n] = state = (1.0 - a) * x[n] + a * state;
  return y;
}

// Noise whose band balance drifts towards the lows over time.
std::vector<double> darkeningNoise(const std::vector<double>& white) {
  const std::vector<double> below_low = lowPass(white, kLowCrossoverHz);
  const std::vector<double> below_high = lowPass(white, kHighCrossoverHz);
  std::vector<double> out(white.size());
  for (int n = 0; n < kFrames; ++n) {
    const double t = static_cast<double>(n) / kFrames;
    const double low = below_low[n];
    const double mid = below_high[n] - below_low[n];
    const double high = white[n] - below_high[n];
    out[n] = low * std::pow(10.0, kLowBandGainDb * t / 20.0) + mid +
             high * std::pow(10.0, -kHighBandLossDb * t / 20.0);
  }
  return out;
}

// Sparse early reflections: a sample survives with a probability growing
// with the square of time until the field is diffuse.
std::vector<double> thinned(const std::vector<double>& noise, int start, GaussianSource& source) {
  std::vector<double> out(noise.size(), 0.0);
  for (int n = start; n < kFrames; ++n) {
    const double t = (n - start) / kDiffuseAfterFrames;
    const double keep = std::min(1.0, 0.15 + t * t);
    if (source.uniform() < keep) out[n] = noise[n] / std::sqrt(keep);
  }
  return out;
}

// Scales x chunk by chunk (gains interpolated between chunk centres) so that
// its energy follows the envelope.
std::vector<double> shaped(const std::vector<double>& x, const Envelope& envelope) {
  constexpr int kChunks = kFrames / kChunkFrames;
  std::array<double, kChunks> gain{};
  for (int c = 0; c < kChunks; ++c) {
    double have = 0.0;
    double want = 0.0;
    for (int n = c * kChunkFrames; n < (c + 1) * kChunkFrames; ++n) {
      have += x[n] * x[n];
      want += envelope.at(n);
    }
    gain[c] = have > 0.0 ? std::sqrt(want / have) : 0.0;
  }
  std::vector<double> y(x.size(), 0.0);
  for (int n = 0; n < kFrames; ++n) {
    const double position = (n + 0.5) / kChunkFrames - 0.5;
    const int c0 = std::clamp(static_cast<int>(std::floor(position)), 0, kChunks - 1);
    const int c1 = std::min(c0 + 1, kChunks - 1);
    const double t = std::clamp(position - c0, 0.0, 1.0);
    y[n] = x[n] * ((1.0 - t) * gain[c0] + t * gain[c1]);
    if (n < envelope.start) y[n] = 0.0;
  }
  return y;
}

// Scales a channel to its energy, plants its peak and quantises it.
std::vector<int16_t> finish(const std::vector<double>& x, const ChannelTarget& target) {
  double energy = 0.0;
  for (double v : x) energy += v * v;
  const double scale = std::sqrt(std::pow(10.0, target.energy_db / 10.0) / energy);
  // No other sample may reach the peak; the few that would are compressed
  // into the range just below it.
  const double peak = target.peak_value / 32767.0;
  const double knee = 0.9 * peak;
  std::vector<int16_t> out(kFrames);
  for (int n = 0; n < kFrames; ++n) {
    double v = x[n] * scale;
    const double magnitude = std::fabs(v);
    if (magnitude > knee) {
      const double over = magnitude - knee;
      const double room = 0.99 * peak - knee;
      v = std::copysign(knee + room * over / (over + room), v);
    }
    out[n] = quantizeSample(v);
  }
  const double sign = x[target.peak_index] < 0.0 ? -1.0 : 1.0;
  out[target.peak_index] = static_cast<int16_t>(sign * target.peak_value);
  if (out[target.leading_zeros] == 0) out[target.leading_zeros] = x[target.leading_zeros] < 0.0 ? -1 : 1;
  return out;
}

double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (int n = 0; n < kFrames; ++n) {
    const double x = sampleToDouble(a[n]);
    const double y = sampleToDouble(b[n]);
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return ab / std::sqrt(aa * bb);
}

struct Stereo {
  std::vector<int16_t> left;
  std::vector<int16_t> right;
};

Stereo synthesize(double common_share, const std::array<Envelope, 2>& envelopes) {
  GaussianSource common_source(0x5eed0c0cu);
  std::vector<double> common(kFrames);
  for (double& v : common) v = common_source.next();
  std::array<std::vector<int16_t>, 2> channels;
  for (int ch = 0; ch < 2; ++ch) {
    const ChannelTarget& target = kTargets[ch];
    GaussianSource source(target.seed);
    std::vector<double> white(kFrames);
    for (int n = 0; n < kFrames; ++n)
      white[n] = std::sqrt(1.0 - common_share) * source.next() + std::sqrt(common_share) * common[n];
    const std::vector<double> sparse = thinned(darkeningNoise(white), target.leading_zeros, source);
    channels[ch] = finish(shaped(sparse, envelopes[ch]), target);
  }
  return {channels[0], channels[1]};
}

}  // namespace

int main(int argc, char** argv) {
  if (!velto::data::generators::takeByteOrderOption(argc, argv) || argc != 2) {
    std::fprintf(stderr, "usage: %s [--byte-order=big|little] <out.bin>\n", argv[0]);
    return 2;
  }
  const std::array<Envelope, 2> envelopes = {fitEnvelope(kTargets[0]), fitEnvelope(kTargets[1])};

  // Correlation grows with the common share; bisect for the target.
  double lo = 0.0, hi = 1.0;
  Stereo stereo = synthesize(0.5, envelopes);
  for (int i = 0; i < 30; ++i) {
    const double mid = 0.5 * (lo + hi);
    stereo = synthesize(mid, envelopes);
    if (correlation(stereo.left, stereo.right) < kTargetCorrelation)
      lo = mid;
    else
      hi = mid;
  }
  stereo = synthesize(0.5 * (lo + hi), envelopes);

  std::vector<int16_t> table(stereo.left);
  table.insert(table.end(), stereo.right.begin(), stereo.right.end());
  if (!velto::data::generators::writeTable(argv[1], table.data(), table.size())) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
