#include "conditioning/Biquad.h"

#include <cmath>

#include "dsp/AudioBlock.h"

namespace velto {

namespace {

constexpr double kPi = 3.1415926;

}  // namespace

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

// Coefficients and history held in locals for the whole block: nothing is
// reloaded per sample, and with a0 = 1 (every design) the division, exact
// then, is left out.
template <int32_t N, bool kUnitA0>
void Biquad::runCascade(Biquad* const* sections, float* samples, int32_t count) {
  float a0[N], a1[N], a2[N], b0[N], b1[N], b2[N], x1[N], x2[N], y1[N], y2[N];
  for (int32_t k = 0; k < N; ++k) {
    const Biquad& q = *sections[k];
    a0[k] = q.a0_, a1[k] = q.a1_, a2[k] = q.a2_, b0[k] = q.b0_, b1[k] = q.b1_, b2[k] = q.b2_;
    x1[k] = q.x1_, x2[k] = q.x2_, y1[k] = q.y1_, y2[k] = q.y2_;
  }
  for (int32_t i = 0; i < count; ++i) {
    float x = samples[i];
    for (int32_t k = 0; k < N; ++k) {
      float y = b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
      if (!kUnitA0) y /= a0[k];
      x2[k] = x1[k];
      x1[k] = x;
      y2[k] = y1[k];
      y1[k] = y;
      x = y;
    }
    samples[i] = x;
  }
  for (int32_t k = 0; k < N; ++k) {
    Biquad& q = *sections[k];
    q.x1_ = x1[k], q.x2_ = x2[k], q.y1_ = y1[k], q.y2_ = y2[k];
  }
}

void Biquad::processCascade(Biquad* const* sections, int32_t n, float* samples, int32_t count) {
#ifdef VELTO_STRAIGHTFORWARD
  // Section after section, each over the whole block.
  for (int32_t k = 0; k < n; ++k)
    for (int32_t i = 0; i < count; ++i) sections[k]->process(samples[i]);
  return;
#endif
  bool unit_a0 = true;
  for (int32_t k = 0; k < n; ++k) unit_a0 = unit_a0 && sections[k]->a0_ == 1.0f;
  switch (n * 2 + (unit_a0 ? 1 : 0)) {
    case 2: return runCascade<1, false>(sections, samples, count);
    case 3: return runCascade<1, true>(sections, samples, count);
    case 4: return runCascade<2, false>(sections, samples, count);
    case 5: return runCascade<2, true>(sections, samples, count);
    case 6: return runCascade<3, false>(sections, samples, count);
    case 7: return runCascade<3, true>(sections, samples, count);
    case 8: return runCascade<4, false>(sections, samples, count);
    case 9: return runCascade<4, true>(sections, samples, count);
    default: return;
  }
}

float Biquad::prewarp(float frequency_hz) const {
  const double fs = sample_rate_;
  return static_cast<float>(2.0 * fs * std::tan(kPi * frequency_hz / fs));
}

void Biquad::designPeak(float frequency_hz, float gain_db, float q) {
  const float amplitude = static_cast<float>(std::pow(10.0, static_cast<double>(gain_db / 20.0f)));
  const float w = prewarp(frequency_hz);
  const float w_squared = w * w;
  const float s2 = static_cast<float>(1.0 / static_cast<double>(w_squared));

  float zeros_s1;
  float poles_s1;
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
  const float amplitude = std::pow(10.0f, static_cast<float>(gain_db / 20.0));
  const float root4 = std::pow(amplitude, 0.25f);
  const float root2 = std::pow(amplitude, 0.5f);
  const float inv_root2 = std::pow(amplitude, -0.5f);
  const float inv_root4 = std::pow(amplitude, -0.25f);
  const float w = prewarp(frequency_hz);
  const float w_squared = w * w;

  setFromPrototype(inv_root2 / w_squared, inv_root4 / (w * q_poles), 1.0f,
                   root2 / w_squared, root4 / (w * q_zeros), 1.0f);
}

void Biquad::bilinearTransform(float& a2, float& a1, float& a0, float& b2, float& b1, float& b0,
                               float k) {
  const double two_k = 2.0 * k;
  const double four_k2 = 4.0 * k * k;
  const double eight_k2 = 8.0 * k * k;
  const float d = static_cast<float>(a0 + two_k * a1 + four_k2 * a2);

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
