#include "engine/OutputCompressor.h"

#include <cmath>

namespace velto {

namespace {

// One-pole coefficient for a time constant of time_s seconds, in single precision.
float smoothingCoefficient(int32_t sample_rate, float time_s) {
  return 1.0f - std::exp(-1.0f / (static_cast<float>(sample_rate) * time_s));
}

}  // namespace

OutputCompressor::OutputCompressor(int32_t sample_rate, const CompressorParams* params)
    : sample_rate_(sample_rate),
      ratio_(params->ratio),
      threshold_db_(params->threshold_db),
      level_attack_coeff_(1.0f),
      level_release_coeff_(smoothingCoefficient(sample_rate_, params->release_s)),
      gain_attack_coeff_(smoothingCoefficient(sample_rate_, params->attack_s)),
      gain_release_coeff_(smoothingCoefficient(sample_rate_, params->release_s)) {}

int32_t OutputCompressor::process(const float* input, int32_t count, float* output) {
  const float slope = 1.0f / ratio_ - 1.0f;
  for (int32_t i = 0; i < count; ++i) {
    const float x = input[i];

    const float d = std::fabs(x) - level_;
    level_ += d * (d > 0.0f ? level_attack_coeff_ : level_release_coeff_);

    // log10(0) is -inf, which counts as below the threshold.
    const float over = 20.0f * std::log10(level_) - threshold_db_;
    const float target = over < 0.0f ? 0.0f : over * slope;

    const float e = target - gain_db_;
    gain_db_ += e * (e < 0.0f ? gain_attack_coeff_ : gain_release_coeff_);

    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(gain_db_ / 20.0f)));
    output[i] = gain * x;
  }
  return 0;
}

}  // namespace velto
