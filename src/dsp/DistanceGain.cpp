#include "dsp/DistanceGain.h"

#include "dsp/DecimalMath.h"

namespace velto {

namespace {

// 1/d rounded to float, taken in double from the float distance.
float reciprocal(float distance) { return static_cast<float>(1.0 / static_cast<double>(distance)); }

// Each step keeps c of the difference, and sample_rate / 100 steps keep 1 %:
// c = 0.01^(100 / rate) = 10^(-200 / rate), by the module's own power.
float smoothingCoefficient(int32_t sample_rate) {
  return powerOfTenRounded(-200.0f / static_cast<float>(sample_rate));
}

}  // namespace

DistanceGain::DistanceGain(int32_t sample_rate) : coefficient_(smoothingCoefficient(sample_rate)) {}

// The laws through the module's correctly rounded log10 and power, so that
// a gain's bits depend on no maths library.
float DistanceGain::stepInverseDistance(float distance) {
  const float target = powerOfTenRounded(log10Rounded(reciprocal(distance)));
  float g = (1.0f - coefficient_) * (target - gain_) + gain_;
  if (g > 1.0f) g = 1.0f;
  gain_ = g;
  return g;
}

float DistanceGain::stepInverseSqrtDistance(float distance) {
  const float target = powerOfTenRounded(0.5f * log10Rounded(reciprocal(distance)));
  gain_ = (target - gain_) * (1.0f - coefficient_) + gain_;
  return gain_;
}

}  // namespace velto
