#pragma once

#include <cstdint>
#include <vector>

// Rate conversion of short impulse responses by a Kaiser-windowed sinc, in
// double precision: every output sample is the band-limited input evaluated
// at its instant, input sample 0 and output sample 0 at the same time (no
// delay added). The rates are whole numbers of hertz, so each output instant
// is an exact fraction of an input period and the filter for each of its
// phases is worked out once.
namespace velto::data::hrir {

class BandLimitedResampler {
 public:
  // Throws std::invalid_argument unless both rates are positive.
  BandLimitedResampler(int32_t from_hz, int32_t to_hz);

  // Output samples for an input of this length: as many as cover its span.
  int32_t outputLength(int32_t input_length) const;

  // outputLength(length) samples of the resampled x (zeros beyond its ends).
  std::vector<double> resample(const float* x, int32_t length) const;
  // The same for count inputs of length samples one after the other: the
  // first kept (at most outputLength(length)) samples of each, one output
  // after the other into out (count * kept).
  void resample(const float* x, int32_t length, int32_t count, int32_t kept, double* out) const;

 private:
  int64_t step_;    // input periods per output sample = step_ / phases_
  int64_t phases_;  // after reduction by the rates' greatest common divisor
  double cutoff_;   // relative to the lower rate's Nyquist frequency
  std::vector<std::vector<double>> filters_;  // per phase: 2 h taps, for inputs n0 - h + 1 .. n0 + h
};

}  // namespace velto::data::hrir
