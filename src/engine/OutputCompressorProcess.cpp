#include "engine/OutputCompressor.h"

#include <cmath>

namespace velto {

namespace {

// |g/20| below this puts 10^(g/20) within 2.3e-8 of 1, which rounds to 1.0f
// (the floats next to 1 are 5.96e-8 below and 1.19e-7 above it).
constexpr float kUnityQuotient = 1e-8f;

}  // namespace

inline float OutputCompressor::detect(float x, float level) const {
  const float d = std::fabs(x) - level;
  return level + d * (d > 0.0f ? level_attack_coeff_ : level_release_coeff_);
}

inline float OutputCompressor::smooth(float target, float gain_db) const {
  const float e = target - gain_db;
  return gain_db + e * (e < 0.0f ? gain_attack_coeff_ : gain_release_coeff_);
}

namespace {

bool isUnity(float gain_db) { return std::fabs(gain_db / 20.0f) < kUnityQuotient; }

}  // namespace

inline float OutputCompressor::step(float x, float& level, float& gain_db) const {
  level = detect(x, level);

  const float slope = 1.0f / ratio_ - 1.0f;
  float target = 0.0f;
  if (!(level < quiet_level_)) {
    const float over = 20.0f * std::log10(level) - threshold_db_;
    target = over < 0.0f ? 0.0f : over * slope;
  }

  gain_db = smooth(target, gain_db);
  const float gain = isUnity(gain_db) ? 1.0f : powerOfTen(gain_db / 20.0f);
  return gain * x;
}

// Quiet: while the level stays under the quiet level, the target is 0 dB,
// and a smoothing step towards 0 dB never moves the gain away from it (the
// sum lies between the gain and zero); so once the gain is unity it stays
// unity and every sample passes as it is. Only the two recursions run, up
// to the first sample whose level needs the full step.
int32_t OutputCompressor::process(const float* input, int32_t count, float* output) {
  float level = level_, gain_db = gain_db_;
  int32_t i = 0;
  if (isUnity(gain_db)) {
    for (; i < count; ++i) {
      const float next = detect(input[i], level);
      if (!(next < quiet_level_)) break;
      level = next;
      gain_db = smooth(0.0f, gain_db);
      output[i] = input[i];
    }
  }
  for (; i < count; ++i) output[i] = step(input[i], level, gain_db);
  level_ = level;
  gain_db_ = gain_db;
  return 0;
}

void OutputCompressor::processPair(OutputCompressor& left, float* left_block, OutputCompressor& right,
                                   float* right_block, int32_t count) {
  float left_level = left.level_, left_gain = left.gain_db_;
  float right_level = right.level_, right_gain = right.gain_db_;
  int32_t i = 0;
  // Both channels quiet, as in process; the blocks are left as they are.
  if (isUnity(left_gain) && isUnity(right_gain)) {
    for (; i < count; ++i) {
      const float l = left.detect(left_block[i], left_level);
      const float r = right.detect(right_block[i], right_level);
      if (!(l < left.quiet_level_) || !(r < right.quiet_level_)) break;
      left_level = l;
      right_level = r;
      left_gain = left.smooth(0.0f, left_gain);
      right_gain = right.smooth(0.0f, right_gain);
    }
  }
  for (; i < count; ++i) {
    left_block[i] = left.step(left_block[i], left_level, left_gain);
    right_block[i] = right.step(right_block[i], right_level, right_gain);
  }
  left.level_ = left_level;
  left.gain_db_ = left_gain;
  right.level_ = right_level;
  right.gain_db_ = right_gain;
}

}  // namespace velto
