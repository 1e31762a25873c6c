#include "engine/OutputCompressor.h"

#include <cmath>
#include <cstdint>
#include <span>

#include "dsp/DecimalMath.h"
#include "dsp/RoundedMath.h"

namespace velto {

namespace {

// Margin below the threshold within which the logarithm is still taken:
// far wider than its rounding error, so a level under the margin is certain
// to give over < 0.
constexpr double kQuietMarginDb = 0.01;

}  // namespace

float OutputCompressor::powerOfTen(float q) { return powerOfTenRounded(q); }

void OutputCompressor::applyGains(const float* gains_db, const float* input, float* output, int32_t count) {
  float gains[kChunk];
  for (int32_t i = 0; i < count; ++i) gains[i] = gains_db[i] / 20.0f;
  powerOfTenRounded(std::span<const float>(gains, count), std::span<float>(gains, count));
  for (int32_t i = 0; i < count; ++i) output[i] = gains[i] * input[i];
}

namespace {

// One-pole coefficient for a time constant of time_s seconds, in single precision.
float smoothingCoefficient(int32_t sample_rate, float time_s) {
  return 1.0f - expRounded(-1.0f / (static_cast<float>(sample_rate) * time_s));
}

}  // namespace

OutputCompressor::OutputCompressor(int32_t sample_rate, const CompressorParams* params)
    : sample_rate_(sample_rate),
      ratio_(params->ratio),
      threshold_db_(params->threshold_db),
      level_attack_coeff_(1.0f),
      level_release_coeff_(smoothingCoefficient(sample_rate_, params->release_s)),
      gain_attack_coeff_(smoothingCoefficient(sample_rate_, params->attack_s)),
      gain_release_coeff_(smoothingCoefficient(sample_rate_, params->release_s)),
      quiet_level_(static_cast<float>(powerOfTenRounded((threshold_db_ - kQuietMarginDb) / 20.0))) {}

}  // namespace velto
