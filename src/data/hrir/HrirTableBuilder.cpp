// The HRIR table from a SOFA measurement set.
//
// Per record direction: the measured pairs libmysofa's interpolation would
// mix there, mixed per ear in power with its weights (below the lowest
// measured ring, those of equal lateral angle on that ring, faded towards a
// symmetric pole spectrum); the interaural delay mixed with the same weights
// from each pair's low-passed cross-correlation; diffuse-field equalisation;
// each ear held flat below the set's loudspeaker roll-off; minimum phase per
// ear; the leading ear's onset placed at tap 1 and the other ear's so that
// the stored pair keeps the measured delay. One gain for the whole set then
// sets its largest sample.
//
// The responses come to 48 kHz through the project's own resampler, the pairs
// for a direction are found by the project's own search (both SofaSet), and
// every function here is built from IEEE operations (PortableMath.h),
// never the maths library's, so that the table is the same bytes on every
// machine whose FFT rounds alike (PFFFT's four-lane SSE and NEON paths
// do; its scalar path does not).

#include "data/hrir/HrirTableBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/HrirTable.h"
#include "data/generators/GeneratorSupport.h"
#include "data/hrir/HrirLayout.h"
#include "data/hrir/PortableMath.h"
#include "data/hrir/SpectrumMath.h"
#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"

namespace velto::data::hrir {
namespace {

using generators::quantizeSample;

// Holds KEMAR's 558 taps at 48 kHz with as much again for the cepstrum, and
// any set's first SofaSet::kMaxLength.
constexpr int kFftSize = 2048;
static_assert(SofaSet::kMaxLength <= kFftSize);
constexpr int kBins = kFftSize / 2 + 1;
constexpr double kBinHz = 48000.0 / kFftSize;  // 23.4375 Hz
constexpr double kSameRingDeg = 0.01;          // measurements closer in elevation share a ring
constexpr double kDelayLowPassHz = 1500.0;     // where the interaural phase is unambiguous
constexpr int kMaxDelayLag = 60;               // samples, beyond any head
constexpr double kEqualiserLowHz = 100.0;      // diffuse-field equaliser is flat outside
constexpr double kEqualiserHighHz = 18000.0;
constexpr double kMaxEqualiserBoostDb = 20.0;
// The set's loudspeaker rolls off below about 150 Hz (its diffuse-field
// level is 5 dB down at 94 Hz, 19 dB at 47 Hz) where a head changes nothing;
// kept, the roll-off gives the minimum-phase responses a slow tail that the
// 100 taps (70 for a far ear delayed by 30) cut off, and the cut raises the
// 500 Hz octave of a far ear by up to 1 dB. Each ear is held flat below.
constexpr double kLowestHeldHz = 150.0;
constexpr double kOnsetFraction = 0.2;         // onset = first sample of a fifth of the peak
constexpr int kFadeTaps = 16;                  // raised-cosine fade over the last taps
constexpr double kLargestSample = 20344.0;     // of the whole set, well clear of full scale

using Spectrum = std::vector<double>;  // log magnitude or power per bin 0..1024

// A transform's output over N (a power of two): exact in either precision,
// so a float response and its scaled double give the same values however
// they are scaled and converted.
constexpr double kOverN = 1.0 / kFftSize;
constexpr float kOverNFloat = 1.0f / kFftSize;

// The largest |x[i]|, n a multiple of 4 and x 16-byte aligned: the order
// of a maximum does not matter, so four lanes at a time give the scalar
// scan's value (some 4 us a record less than two scans of doubles).
float largestMagnitude(const float* x, int n) {
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 m0 = _mm_setzero_ps(), m1 = _mm_setzero_ps();
  for (int i = 0; i < n; i += 8) {
    m0 = _mm_max_ps(m0, _mm_and_ps(_mm_load_ps(x + i), magnitude));
    m1 = _mm_max_ps(m1, _mm_and_ps(_mm_load_ps(x + i + 4), magnitude));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(m0, m1));
  return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#else
  float m = 0.0f;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
  return m;
#endif
}

// The transforms of the procedure, each on buffers of its own kept from
// record to record.
class Spectral {
 public:
  Spectral()
      : fft_(kFftSize), work_(kFftSize), cepstrum_(kFftSize), correlation_(kFftSize) {
    // Where each bin's real part lies in the library's internal order, from
    // a packed spectrum of indices; and whether that order is the one the
    // loops below take (groups of 8, four real parts then the same four
    // bins' imaginary parts, DC and Nyquist at 0 and 4).
    AlignedBuffer packed(kFftSize), internal(kFftSize);
    for (int i = 0; i < kFftSize; ++i) packed[i] = static_cast<float>(i);
    fft_.toInternalOrder(packed.data(), internal.data());
    internal_ = kLibraryLanes == 4 && internal[0] == 0.0f && internal[4] == 1.0f;
    for (int g = 0; internal_ && g < kFftSize / 8; ++g) {
      for (int l = g == 0 ? 1 : 0; l < 4; ++l) {
        const auto index = static_cast<int>(internal[8 * g + l]);
        internal_ = internal_ && index % 2 == 0 && internal[8 * g + 4 + l] == static_cast<float>(index + 1);
        if (index % 2 == 0) real_position_[index / 2] = 8 * g + l;
      }
    }
  }


  // Packed spectrum of a response of length samples, zero-padded, into out.
  template <typename T>
  void transform(const T* x, int length, AlignedBuffer& out) {
    std::transform(x, x + length, work_.data(), [](T v) { return static_cast<float>(v); });
    std::fill(work_.data() + length, work_.data() + kFftSize, 0.0f);
    fft_.forward(work_.data(), out.data());
  }
  // The same of minimumPhase's output over N (each sample the float that
  // the double x[i] / N converted gives, as both are exact or round once),
  // in the record order (internal_).
  void transformOverN(const float* x, int length, AlignedBuffer& out) {
    for (int i = 0; i < length; ++i) work_[i] = x[i] * kOverNFloat;
    std::fill(work_.data() + length, work_.data() + kFftSize, 0.0f);
    if (internal_) {
      fft_.forwardInternal(work_.data(), out.data());
    } else {
      fft_.forward(work_.data(), out.data());
    }
  }

  static double power(const AlignedBuffer& s, int k) {
    if (k == 0) return static_cast<double>(s[0]) * s[0];
    if (k == kBins - 1) return static_cast<double>(s[1]) * s[1];
    return static_cast<double>(s[2 * k]) * s[2 * k] + static_cast<double>(s[2 * k + 1]) * s[2 * k + 1];
  }

  // Lag (samples, refined between samples) maximising sum left[n] right[n + lag]
  // below the low-pass corner: positive when the right ear is later.
  // Of packed spectra, or of spectra in the record order (transformOverN).
  double crossCorrelationLag(const AlignedBuffer& left, const AlignedBuffer& right, bool record_order = false) {
    const int last_bin = static_cast<int>(std::floor(kDelayLowPassHz / kBinHz));
    const bool internal = record_order && internal_;
    std::fill(work_.data(), work_.data() + kFftSize, 0.0f);
    work_[0] = left[0] * right[0];
    for (int k = 1; k <= last_bin; ++k) {
      const int re = internal ? real_position_[k] : 2 * k, im = internal ? re + 4 : 2 * k + 1;
      const float lr = left[re], li = left[im], rr = right[re], ri = right[im];
      work_[re] = lr * rr + li * ri;  // conj(L) R
      work_[im] = lr * ri - li * rr;
    }
    const AlignedBuffer& c = correlation_;
    if (internal) {
      fft_.backwardInternal(work_.data(), correlation_.data());
    } else {
      fft_.backward(work_.data(), correlation_.data());
    }
    auto at = [&](int lag) { return static_cast<double>(c[(lag + kFftSize) % kFftSize]); };
    int best = 0;
    for (int lag = -kMaxDelayLag; lag <= kMaxDelayLag; ++lag)
      if (at(lag) > at(best)) best = lag;
    // Parabolic refinement before rounding to whole samples.
    const double cm = at(best - 1), c0 = at(best), cp = at(best + 1);
    const double den = cm - 2.0 * c0 + cp;
    return best + (den != 0.0 ? 0.5 * (cm - cp) / den : 0.0);
  }

  // Minimum-phase response (real cepstrum) of a log magnitude: kFftSize
  // samples into h, N times their value (kOverN scales them).
  void minimumPhase(const Spectrum& log_magnitude, AlignedBuffer& h) {
    work_[0] = static_cast<float>(log_magnitude[0]);
    work_[1] = static_cast<float>(log_magnitude[kBins - 1]);
    for (int k = 1; k < kBins - 1; ++k) {
      work_[2 * k] = static_cast<float>(log_magnitude[k]);
      work_[2 * k + 1] = 0.0f;
    }
    fft_.backward(work_.data(), cepstrum_.data());
    // Fold the anti-causal half onto the causal one: weights 1 at 0 and
    // N/2, 2 between, 0 beyond, each over N.
    constexpr float kOnce = 1.0f / kFftSize, kTwice = 2.0f / kFftSize;
    cepstrum_[0] *= kOnce;
    for (int n = 1; n < kFftSize / 2; ++n) cepstrum_[n] *= kTwice;
    cepstrum_[kFftSize / 2] *= kOnce;
    for (int n = kFftSize / 2 + 1; n < kFftSize; ++n) cepstrum_[n] *= 0.0f;
    if (internal_) return exponentiateInternal(h);
    fft_.forward(cepstrum_.data(), work_.data());
    // exp(log magnitude + i phase), bin by bin: DC and Nyquist in the
    // last two places of the arrays.
    for (int k = 1; k < kBins - 1; ++k) {
      exponent_[k - 1] = work_[2 * k];
      phase_[k - 1] = work_[2 * k + 1];
    }
    exponent_[kBins - 2] = work_[0];
    exponent_[kBins - 1] = work_[1];
    math_.exp(exponent_.data(), magnitude_.data(), kBins);
    math_.sinCos(phase_.data(), sine_.data(), cosine_.data(), kBins - 2);
    work_[0] = static_cast<float>(magnitude_[kBins - 2]);
    work_[1] = static_cast<float>(magnitude_[kBins - 1]);
    for (int k = 1; k < kBins - 1; ++k) {
      work_[2 * k] = static_cast<float>(magnitude_[k - 1] * cosine_[k - 1]);
      work_[2 * k + 1] = static_cast<float>(magnitude_[k - 1] * sine_[k - 1]);
    }
    fft_.backward(work_.data(), h.data());
  }

 private:
  // minimumPhase's second half in the internal order: the same values bin
  // by bin, read and written in groups of 8 (four real parts, then their
  // imaginary parts; DC and Nyquist at 0 and 4, in the last two places of
  // the exponent as in the packed path).
  void exponentiateInternal(AlignedBuffer& h) {
    fft_.forwardInternal(cepstrum_.data(), work_.data());
    constexpr int kGroups = kFftSize / 8;
    for (int g = 0; g < kGroups; ++g) {
      for (int l = 0; l < 4; ++l) {
        exponent_[4 * g + l] = work_[8 * g + l];
        phase_[4 * g + l] = work_[8 * g + 4 + l];
      }
    }
    exponent_[kBins - 1] = phase_[0];  // Nyquist; DC stays at 0
    phase_[0] = 0.0;
    math_.exp(exponent_.data(), magnitude_.data(), kBins);
    math_.sinCos(phase_.data(), sine_.data(), cosine_.data(), kBins - 1);
    for (int g = 0; g < kGroups; ++g) {
      for (int l = 0; l < 4; ++l) {
        const int q = 4 * g + l;
        work_[8 * g + l] = static_cast<float>(magnitude_[q] * cosine_[q]);
        work_[8 * g + 4 + l] = static_cast<float>(magnitude_[q] * sine_[q]);
      }
    }
    work_[0] = static_cast<float>(magnitude_[0]);
    work_[4] = static_cast<float>(magnitude_[kBins - 1]);
    fft_.backwardInternal(work_.data(), h.data());
  }

  const SpectrumMath& math_ = spectrumMath();
  RealFft fft_;
  AlignedBuffer work_, cepstrum_, correlation_;
  // The record's spectra skip the library's reordering passes (0.19 us of
  // a 1.34 us transform, seven of the nine a record takes): the same
  // values in its internal order, worked on bin by bin. Where the library
  // orders them otherwise (its scalar path), packed as elsewhere.
  bool internal_ = false;
  std::array<int, kBins> real_position_{};  // per bin, in the internal order
  // minimumPhase's bins: the exponent's real and imaginary parts, and what
  // they give.
  std::vector<double> exponent_ = std::vector<double>(kBins), phase_ = std::vector<double>(kBins);
  std::vector<double> magnitude_ = std::vector<double>(kBins), sine_ = std::vector<double>(kBins),
                      cosine_ = std::vector<double>(kBins);
};

// Azimuth on the lowest ring (at ring_deg) with the lateral angle of
// (azimuth, elevation), in the same front or back half.
double lateralRemap(double azimuth_deg, double elevation_deg, double ring_deg) {
  const double s = cosDeg(elevation_deg) * sinDeg(azimuth_deg) / cosDeg(ring_deg);
  const double a = asinDeg(std::clamp(s, -1.0, 1.0));
  // Exactly lateral directions go to the front half on both sides: cos 90
  // and cos 270 degrees round to +6e-17 and -2e-16, which would send the
  // left and right records below the ring to mirror-unlike halves.
  const bool back = cosDeg(azimuth_deg) < -1e-9;
  const double remapped = back ? 180.0 - a : a;
  return std::fmod(remapped + 360.0, 360.0);
}

struct EarPair {
  Spectrum left;   // log magnitude
  Spectrum right;
  double delay;  // right-ear lag in samples, negative when the left ear lags
};

class HrirSynthesis {
 public:
  // Nothing is measured below the lowest ring (-40 degrees for KEMAR);
  // from there to the pole the records fade to the pole spectrum.
  explicit HrirSynthesis(const SofaSet& set)
      : set_(set), lowest_ring_deg_(set.lowestElevationDeg()), pole_fade_deg_(90.0 + lowest_ring_deg_) {
    for (int i = 0; i < kFadeTaps; ++i) fade_[i] = 0.5 * (1.0 + cosPi(static_cast<double>(i + 1) / (kFadeTaps + 1)));
    measuredSpectra();
    poleSpectrum();
    diffuseFieldEqualiser();
  }

  // Both ears of one record, as floats before the global gain.
  // served_azimuth: below the lowest ring, the ring's azimuth of the same
  // lateral angle (lateralRemap), worked out once per record by the caller.
  std::array<std::array<double, kHrirTaps>, 2> record(double azimuth, double elevation, double served_azimuth) {
    earPair(azimuth, elevation, served_azimuth);
    const int lowest_held = static_cast<int>(std::lround(kLowestHeldHz / kBinHz));
    for (Spectrum* m : {&pair_.left, &pair_.right}) {
      spectrumMath().accumulate(1.0, equaliser_.data(), m->data(), kBins);  // 1 x: exact
      for (int k = 0; k < lowest_held; ++k) (*m)[k] = (*m)[lowest_held];
    }
    return placedPair({&pair_.left, &pair_.right}, pair_.delay);
  }

 private:
  // Minimum phase per ear, the leading ear's onset at tap 1, the other's so
  // that the pair keeps the delay, and the fade over the last taps.
  // The responses stay N times their value as the transform leaves them;
  // each sample is scaled where it is read.
  std::array<std::array<double, kHrirTaps>, 2> placedPair(const std::array<const Spectrum*, 2>& log_magnitude,
                                                          double delay_samples) {
    std::array<int, 2> onset{};
    for (int ear = 0; ear < 2; ++ear) {
      AlignedBuffer& h = response_[ear];
      spectral_.minimumPhase(*log_magnitude[ear], h);
      const double peak = static_cast<double>(largestMagnitude(h.data(), kFftSize)) * kOverN;
      while (std::fabs(static_cast<double>(h[onset[ear]]) * kOverN) < kOnsetFraction * peak) ++onset[ear];
    }
    const int delay = placementDelay(onset, delay_samples);
    std::array<std::array<double, kHrirTaps>, 2> out{};
    for (int ear = 0; ear < 2; ++ear) {
      const AlignedBuffer& h = response_[ear];
      const int lag = ear == 1 ? std::max(0, delay) : std::max(0, -delay);
      for (int tap = 1 + lag; tap < kHrirTaps; ++tap)
        out[ear][tap] = static_cast<double>(h[onset[ear] + tap - 1 - lag]) * kOverN;
      for (int i = 0; i < kFadeTaps; ++i) out[ear][kHrirTaps - kFadeTaps + i] *= fade_[i];
    }
    return out;
  }

  // The onset distance between the ears. A minimum-phase response gathers
  // its low frequencies later after its onset the duller it is, so the far
  // ear's would arrive late below 1.5 kHz if the onsets kept the measured
  // lag; the onsets are spaced so that the low-passed cross-correlation of
  // the stored pair keeps the measured delay instead.
  int placementDelay(const std::array<int, 2>& onset, double measured) {
    for (int ear = 0; ear < 2; ++ear)
      spectral_.transformOverN(response_[ear].data() + onset[ear], kFftSize / 2, aligned_spectrum_[ear]);
    const double aligned_lag = spectral_.crossCorrelationLag(aligned_spectrum_[0], aligned_spectrum_[1], true);
    return static_cast<int>(std::lround(measured - aligned_lag));
  }

  // The measurements libmysofa would interpolate for the direction, mixed
  // per ear in power and per pair in delay. Mixing samples instead adds
  // responses that arrive at different times: they partly cancel in the
  // far ear (at (95, -13) its 4 kHz third-octave comes out 3 dB below both
  // measured neighbours at -10 and -20 degrees, the level difference 23 dB
  // where theirs are 19 and 15), which no truncation or equaliser repairs.
  // Into pair_, whose spectra every record reuses.
  void mixedPair(double azimuth, double elevation) {
    // The first term alone, as the sum from +0 it was: the powers and
    // weights are never negative, so 0 + w p is w p.
    EarPair& ears = pair_;
    const SpectrumMath& math = spectrumMath();
    ears.left.resize(kBins);
    ears.right.resize(kBins);
    ears.delay = 0.0;
    bool first = true;
    for (const SofaSet::Neighbour& n : set_.neighbours(azimuth, elevation)) {
      const Measured& m = measured_[n.measurement];
      const auto mix = first ? math.scaled : math.accumulate;
      mix(n.weight, m.left_power.data(), ears.left.data(), kBins);
      mix(n.weight, m.right_power.data(), ears.right.data(), kBins);
      ears.delay += n.weight * m.delay;
      first = false;
    }
    logMagnitude(ears.left);
    logMagnitude(ears.right);
  }

  void earPair(double azimuth, double elevation, double served_azimuth) {
    if (elevation <= -90.0) {
      pair_.left = pole_;
      pair_.right = pole_;
      pair_.delay = 0.0;
      return;
    }
    if (elevation >= lowest_ring_deg_) return mixedPair(azimuth, elevation);
    const double beta = (lowest_ring_deg_ - elevation) / pole_fade_deg_;
    mixedPair(served_azimuth, lowest_ring_deg_);
    // (1 - beta) m + beta pole, the same two products and one sum.
    const SpectrumMath& math = spectrumMath();
    for (Spectrum* m : {&pair_.left, &pair_.right}) {
      math.scaled(1.0 - beta, m->data(), m->data(), kBins);
      math.accumulate(beta, pole_.data(), m->data(), kBins);
    }
  }

  // Power to log magnitude, in place.
  static void logMagnitude(Spectrum& power) {
    spectrumMath().logMagnitude(power.data(), power.data(), static_cast<int>(power.size()));
  }

  // Power spectra and low-frequency interaural delay of every measured pair.
  void measuredSpectra() {
    measured_.resize(set_.measurements());
    AlignedBuffer left_spectrum(kFftSize), right_spectrum(kFftSize);
    for (int m = 0; m < set_.measurements(); ++m) {
      spectral_.transform(set_.left(m), set_.length(), left_spectrum);
      spectral_.transform(set_.right(m), set_.length(), right_spectrum);
      Measured& out = measured_[m];
      out.left_power.resize(kBins);
      out.right_power.resize(kBins);
      for (int k = 0; k < kBins; ++k) {
        out.left_power[k] = Spectral::power(left_spectrum, k);
        out.right_power[k] = Spectral::power(right_spectrum, k);
      }
      out.delay = spectral_.crossCorrelationLag(left_spectrum, right_spectrum);
    }
  }

  // Mean log magnitude of both ears over the lowest ring: symmetric, no
  // interaural difference, what the set tends to towards the lower pole.
  void poleSpectrum() {
    pole_.assign(kBins, 0.0);
    int ring = 0;
    for (int m = 0; m < set_.measurements(); ++m) {
      if (std::fabs(set_.elevationDeg(m) - lowest_ring_deg_) > kSameRingDeg) continue;
      Spectrum left = measured_[m].left_power, right = measured_[m].right_power;
      logMagnitude(left);
      logMagnitude(right);
      for (int k = 0; k < kBins; ++k) pole_[k] += left[k] + right[k];
      ++ring;
    }
    for (double& v : pole_) v /= 2.0 * ring;
  }

  // Inverse of the solid-angle weighted mean power over the measured sphere,
  // limited in boost and flat outside the band where the set is reliable.
  // Each measurement stands for its share of its ring's band of elevation,
  // proportional to cos(elevation) / (measurements on the ring).
  void diffuseFieldEqualiser() {
    std::vector<double> power(kBins, 0.0);
    double weight_sum = 0.0;
    for (int m = 0; m < set_.measurements(); ++m) {
      int on_ring = 0;
      for (int other = 0; other < set_.measurements(); ++other)
        if (std::fabs(set_.elevationDeg(other) - set_.elevationDeg(m)) <= kSameRingDeg) ++on_ring;
      const double weight = cosDeg(set_.elevationDeg(m)) / on_ring;
      for (int k = 0; k < kBins; ++k) power[k] += weight * (measured_[m].left_power[k] + measured_[m].right_power[k]);
      weight_sum += 2.0 * weight;
    }
    const int first = static_cast<int>(std::ceil(kEqualiserLowHz / kBinHz));
    const int last = static_cast<int>(std::floor(kEqualiserHighHz / kBinHz));
    std::vector<double> db(kBins);
    for (int k = 0; k < kBins; ++k) db[k] = 10.0 * log10Portable(power[k] / weight_sum);
    const double loudest = *std::max_element(db.begin() + first, db.begin() + last + 1);
    double mean = 0.0;
    for (int k = 0; k < kBins; ++k) {
      db[k] = std::max(db[std::clamp(k, first, last)], loudest - kMaxEqualiserBoostDb);
      if (k >= first && k <= last) mean += db[k] / (last - first + 1);
    }
    equaliser_.resize(kBins);
    for (int k = 0; k < kBins; ++k) equaliser_[k] = -(db[k] - mean) * 2.30258509299404568402 / 20.0;
  }

  struct Measured {
    Spectrum left_power;
    Spectrum right_power;
    double delay;
  };

  const SofaSet& set_;
  const double lowest_ring_deg_;
  const double pole_fade_deg_;
  std::array<double, kFadeTaps> fade_;  // raised cosine over the last taps
  Spectral spectral_;
  // placedPair's minimum-phase responses and the spectra of their aligned halves.
  std::array<AlignedBuffer, 2> response_ = {AlignedBuffer(kFftSize), AlignedBuffer(kFftSize)};
  std::array<AlignedBuffer, 2> aligned_spectrum_ = {AlignedBuffer(kFftSize), AlignedBuffer(kFftSize)};
  std::vector<Measured> measured_;
  Spectrum pole_;
  Spectrum equaliser_;  // natural-log gain per bin
  EarPair pair_{};      // the record's mixed spectra, reused from record to record
};

std::string degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Checks that every record has a measurement near what it is made from and
// says what the grid is. A record at or above the lowest measured ring is
// made from the measurements around its own direction; one below it from
// those on the ring at its lateral angle, which the set must measure at or
// below the horizontal plane; the lower pole from the ring alone.
// The azimuth each record is made at goes into served_azimuth.
std::string coveredGrid(const SofaSet& set, const std::vector<HrirRecordDirection>& layout,
                        std::vector<double>& served_azimuth) {
  const double ring = set.lowestElevationDeg();
  if (ring > kSameRingDeg)
    throw SofaError(set.name(), "measured from elevation " + degrees(ring) +
                                    " degrees up only: nothing serves the horizontal plane (azimuth 0, elevation 0)"
                                    " and below it");
  // The widest gap of all, so that a refusal names the worst direction.
  double widest = 0.0, widest_azimuth = 0.0, widest_elevation = 0.0;
  int widest_nearest = 0;
  served_azimuth.clear();
  for (const HrirRecordDirection& record : layout) {
    const bool below = record.elevation < ring && record.elevation > -90.0;
    const double azimuth = below ? lateralRemap(record.azimuth, record.elevation, ring) : record.azimuth;
    served_azimuth.push_back(azimuth);
    if (record.elevation <= -90.0) continue;  // the pole spectrum alone
    const double elevation = below ? ring : record.elevation;
    const int m = set.nearest(azimuth, elevation, 1.0);
    if (const double gap = set.angleToDeg(m, azimuth, elevation); gap > widest)
      widest = gap, widest_azimuth = azimuth, widest_elevation = elevation, widest_nearest = m;
  }
  if (widest > kMaxGapDeg)
    throw SofaError(set.name(), "too sparse: no measurement within " + degrees(kMaxGapDeg) + " degrees of azimuth " +
                                    degrees(widest_azimuth) + ", elevation " + degrees(widest_elevation) +
                                    " (the nearest, at azimuth " + degrees(set.azimuthDeg(widest_nearest)) +
                                    ", elevation " + degrees(set.elevationDeg(widest_nearest)) + ", is " +
                                    degrees(widest) + " degrees away)");
  char text[160];
  std::snprintf(text, sizeof text, "%d directions, elevation %s to %s degrees, %d taps at %g kHz, widest gap %s degrees",
                set.measurements(), degrees(ring).c_str(), degrees(set.highestElevationDeg()).c_str(), set.fileLength(),
                set.fileRateHz() / 1000.0, degrees(widest).c_str());
  return text;
}

}  // namespace

HrirTable buildHrirTable(const SofaSet& set) {
  const std::vector<HrirRecordDirection> layout = buildHrirLayout();
  std::vector<double> served_azimuth;
  std::string grid = coveredGrid(set, layout, served_azimuth);
  HrirSynthesis synthesis(set);
  std::vector<double> records(static_cast<std::size_t>(kHrirCount) * kHrirRecordSamples);
  for (int r = 0; r < kHrirCount; ++r) {
    const auto ears = synthesis.record(layout[r].azimuth, layout[r].elevation, served_azimuth[r]);
    std::copy(ears[0].begin(), ears[0].end(), records.begin() + static_cast<std::ptrdiff_t>(r) * kHrirRecordSamples);
    std::copy(ears[1].begin(), ears[1].end(),
              records.begin() + static_cast<std::ptrdiff_t>(r) * kHrirRecordSamples + kHrirTaps);
  }

  // One gain for the set: its largest sample becomes kLargestSample.
  double highest = 0.0, lowest = 0.0;
  for (double v : records) {
    highest = std::max(highest, v);
    lowest = std::min(lowest, v);
  }
  const double gain = highest * 32767.0 >= -lowest * 32768.0 ? kLargestSample / (32767.0 * highest)
                                                              : kLargestSample / (-32768.0 * lowest);
  HrirTable table;
  table.responses.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) table.responses[i] = quantizeSample(records[i] * gain);
  table.cell_runs = cellRuns(layout);
  table.grid = std::move(grid);
  return table;
}

HrirTable buildHrirTable(const void* contents, std::size_t bytes, const std::string& name) {
  return buildHrirTable(SofaSet(contents, bytes, name));
}

HrirTable buildHrirTableFromFile(const std::string& path) { return buildHrirTable(SofaSet(path)); }

}  // namespace velto::data::hrir
