#include "engine/OutputCompressor.h"

#include <cmath>

namespace velto {

namespace {

// |g/20| below this puts 10^(g/20) within 2.3e-8 of 1, which rounds to 1.0f
// (the floats next to 1 are 5.96e-8 below and 1.19e-7 above it).
constexpr float kUnityQuotient = 1e-8f;

}  // namespace

inline float OutputCompressor::step(float x, float& level, float& gain_db) const {
  const float d = std::fabs(x) - level;
  level += d * (d > 0.0f ? level_attack_coeff_ : level_release_coeff_);

  const float slope = 1.0f / ratio_ - 1.0f;
  float target = 0.0f;
  if (!(level < quiet_level_)) {
    const float over = 20.0f * std::log10(level) - threshold_db_;
    target = over < 0.0f ? 0.0f : over * slope;
  }

  const float e = target - gain_db;
  gain_db += e * (e < 0.0f ? gain_attack_coeff_ : gain_release_coeff_);

  const float quotient = gain_db / 20.0f;
  const float gain = std::fabs(quotient) < kUnityQuotient ? 1.0f : powerOfTen(quotient);
  return gain * x;
}

int32_t OutputCompressor::process(const float* input, int32_t count, float* output) {
  float level = level_, gain_db = gain_db_;
  for (int32_t i = 0; i < count; ++i) output[i] = step(input[i], level, gain_db);
  level_ = level;
  gain_db_ = gain_db;
  return 0;
}

void OutputCompressor::processPair(OutputCompressor& left, float* left_block, OutputCompressor& right,
                                   float* right_block, int32_t count) {
  float left_level = left.level_, left_gain = left.gain_db_;
  float right_level = right.level_, right_gain = right.gain_db_;
  for (int32_t i = 0; i < count; ++i) {
    left_block[i] = left.step(left_block[i], left_level, left_gain);
    right_block[i] = right.step(right_block[i], right_level, right_gain);
  }
  left.level_ = left_level;
  left.gain_db_ = left_gain;
  right.level_ = right_level;
  right.gain_db_ = right_gain;
}

}  // namespace velto
