/*
 * Runs a second-order filter one sample at a time and designs its coefficients as a peak or a high
 * shelf. Each design describes an analogue prototype in powers of s, which setFromPrototype()
 * converts to digital coefficients. The sample history is left alone by a redesign, so the filter
 * carries on from it.
 */
#include "conditioning/Biquad.h"

#include "dsp/AudioBlock.h"
#include "dsp/DecimalMath.h"
#include "dsp/RoundedMath.h"

namespace velto {

namespace {

constexpr double kPi = 3.1415926;

}  // namespace

// Equal coefficients pass the signal through from a clear history: inputs 3 and 5 give 3, then 5 +
// 3 - 3 = 5.
Biquad::Biquad()
    : a0_(1.0f),
      a1_(1.0f),
      a2_(1.0f),
      b0_(1.0f),
      b1_(1.0f),
      b2_(1.0f),
      x1_(0.0f),
      x2_(0.0f),
      y1_(0.0f),
      y2_(0.0f),
      sample_rate_(kSampleRate) {}

void Biquad::process(float& sample) {
  const float x = sample;
  const float y = (b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_) / a0_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  sample = y;
}

// The bilinear transform compresses high frequencies, so the analogue frequency is raised to
// compensate: at a rate of 48000, 12000 Hz gives tan(pi/4) = 1 and about 96000 rad/s. The designs
// divide by the result, so 0 Hz is not usable.
float Biquad::prewarp(float frequency_hz) const {
  const double fs = sample_rate_;
  return static_cast<float>(2.0 * fs * tanRounded(kPi * frequency_hz / fs));
}

void Biquad::designPeak(float frequency_hz, float gain_db, float q) {
  const float amplitude = static_cast<float>(powerOfTenRounded(static_cast<double>(gain_db / 20.0f)));
  const float w = prewarp(frequency_hz);
  const float w_squared = w * w;
  const float s2 = static_cast<float>(1.0 / static_cast<double>(w_squared));

  float zeros_s1;
  float poles_s1;
  // At the centre frequency the s^2 and constant terms cancel, leaving zeros_s1 / poles_s1 =
  // amplitude. A boost widens the zeros and a cut the poles, so +6 dB and -6 dB are mirror images.
  if (gain_db > 0.0f) {
    zeros_s1 = amplitude / (w * q);
    poles_s1 = 1.0f / (w * q);
  } else {
    zeros_s1 = 1.0f / (w * q);
    poles_s1 = (1.0f / amplitude) / (w * q);
  }
  setFromPrototype(s2, poles_s1, 1.0f, s2, zeros_s1, 1.0f);
}

void Biquad::designHighShelf(float frequency_hz, float gain_db, float q_zeros, float q_poles) {
  const float amplitude = powerOfTenRounded(static_cast<float>(gain_db / 20.0));
  const float root4 = powerRounded(amplitude, 0.25f);
  const float root2 = powerRounded(amplitude, 0.5f);
  const float inv_root2 = powerRounded(amplitude, -0.5f);
  const float inv_root4 = powerRounded(amplitude, -0.25f);
  const float w = prewarp(frequency_hz);
  const float w_squared = w * w;

  // The constant terms give unity gain at 0 Hz, and the s^2 terms give root2 / inv_root2 =
  // amplitude at the top. With equal Qs the corner sits at half the gain in dB.
  setFromPrototype(inv_root2 / w_squared, inv_root4 / (w * q_poles), 1.0f,
                   root2 / w_squared, root4 / (w * q_zeros), 1.0f);
}

void Biquad::bilinearTransform(float& a2, float& a1, float& a0, float& b2, float& b1, float& b0,
                               float k) {
  const double two_k = 2.0 * k;
  const double four_k2 = 4.0 * k * k;
  const double eight_k2 = 8.0 * k * k;
  const float d = static_cast<float>(a0 + two_k * a1 + four_k2 * a2);

  // Substitutes s = 2k(1 - z^-1)/(1 + z^-1) and divides by d so that a0 becomes 1. The results
  // wait in locals because each formula needs the old coefficients.
  const float new_a1 = static_cast<float>((2.0 * a0 - eight_k2 * a2) / d);
  const float new_a2 = static_cast<float>((a0 - two_k * a1 + four_k2 * a2) / d);
  const float new_b0 = static_cast<float>((b0 + two_k * b1 + four_k2 * b2) / d);
  const float new_b1 = static_cast<float>((2.0 * b0 - eight_k2 * b2) / d);
  const float new_b2 = static_cast<float>((b0 - two_k * b1 + four_k2 * b2) / d);
  a0 = 1.0f;
  a1 = new_a1;
  a2 = new_a2;
  b0 = new_b0;
  b1 = new_b1;
  b2 = new_b2;
}

void Biquad::setFromPrototype(float a2, float a1, float a0, float b2, float b1, float b0) {
  bilinearTransform(a2, a1, a0, b2, b1, b0, static_cast<float>(sample_rate_));
  a0_ = a0;
  a1_ = a1;
  a2_ = a2;
  b0_ = b0;
  b1_ = b1;
  b2_ = b2;
}

}  // namespace velto
