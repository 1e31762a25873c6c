#include "dsp/DistanceGain.h"

#include <cmath>

namespace velto {

namespace {

constexpr float kResidual = 0.01f;   // left of a distance change after sample_rate / 100 steps

// 1/d rounded to float, taken in double from the float distance.
float reciprocal(float distance) { return static_cast<float>(1.0 / static_cast<double>(distance)); }

}  // namespace

float DistanceGain::smoothingCoefficient() const {
  // The product 10 * rate is formed in integers: 1000 / (10 * rate) = 1 / (rate / 100).
  return std::exp(std::log(kResidual) * 1000.0f / static_cast<float>(10 * sample_rate_));
}

float DistanceGain::stepInverseDistance(float distance) {
  const float c = smoothingCoefficient();
  const float target = std::pow(10.0f, std::log10(reciprocal(distance)));
  float g = (1.0f - c) * (target - gain_) + gain_;
  if (g > 1.0f) g = 1.0f;
  gain_ = g;
  return g;
}

float DistanceGain::stepInverseSqrtDistance(float distance) {
  const float c = smoothingCoefficient();
  const float target = std::pow(10.0f, 0.5f * std::log10(reciprocal(distance)));
  gain_ = (target - gain_) * (1.0f - c) + gain_;
  return gain_;
}

}  // namespace velto
