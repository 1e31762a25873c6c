#pragma once

#include <cstdint>

namespace velto {

// One second-order recursive section in direct form I, single-precision
// coefficients and state, designed from an analog prototype through the
// bilinear transform with a prewarped corner. All coefficients start at 1.0,
// which is no usable filter: owners design a section before applying it.
// The history is never cleared, so a redesign between two samples continues
// from the state the section already has.
class Biquad {
 public:
  Biquad();

  // Filters one sample in place and advances the history.
  void process(float& sample);

  // Clears the history, as a new section's; the design stays.
  void reset() { x1_ = x2_ = y1_ = y2_ = 0.0f; }

  // Filters count samples in place through up to kMaxCascade sections in
  // cascade (sections[0] first), the sections side by side so that their
  // recursions overlap. The same arithmetic, and so the same result, as
  // running each section over the block in turn. Five: the air absorber's
  // shelf ahead of the equaliser's four.
  static constexpr int32_t kMaxCascade = 5;
  static void processCascade(Biquad* const* sections, int32_t n, float* samples, int32_t count);

  // Peaking (bell) filter: gain_db at frequency_hz, bandwidth q. A boost puts
  // q on the poles, a cut on the zeros, so a cut exactly undoes the boost.
  void designPeak(float frequency_hz, float gain_db, float q);

  // High shelf: 0 dB at DC, gain_db at Nyquist, gain_db / 2 at frequency_hz.
  void designHighShelf(float frequency_hz, float gain_db, float q_zeros, float q_poles);

  // Maps the analog prototype (a2 s^2 + a1 s + a0 below, b2 s^2 + b1 s + b0
  // above) to the z-domain with s = 2k (1 - z^-1) / (1 + z^-1), in place.
  static void bilinearTransform(float& a2, float& a1, float& a0, float& b2, float& b1, float& b0,
                                float k);

 private:
  // Analog corner frequency (rad/s) whose digital image lies at frequency_hz.
  float prewarp(float frequency_hz) const;
  void setFromPrototype(float a2, float a1, float a0, float b2, float b1, float b0);
  template <int32_t N, bool kUnitA0>
  static void runCascade(Biquad* const* sections, float* samples, int32_t count);
  template <int32_t N>
  static void runLanes(Biquad* const* sections, float* samples, int32_t count);

  float a0_;
  float a1_;
  float a2_;
  float b0_;
  float b1_;
  float b2_;
  float x1_;
  float x2_;
  float y1_;
  float y2_;
  int32_t sample_rate_;
};

}  // namespace velto
