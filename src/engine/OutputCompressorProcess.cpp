#include "engine/OutputCompressor.h"

#include <cmath>
#include <span>

#include "dsp/DecimalMath.h"

namespace velto {

inline float OutputCompressor::detect(float x, float level) const {
  const float d = std::fabs(x) - level;
  return level + d * (d > 0.0f ? level_attack_coeff_ : level_release_coeff_);
}

inline float OutputCompressor::smooth(float target, float gain_db) const {
  const float e = target - gain_db;
  return gain_db + e * (e < 0.0f ? gain_attack_coeff_ : gain_release_coeff_);
}

namespace {

bool isUnity(float gain_db) { return std::fabs(gain_db / 20.0f) < OutputCompressor::kUnityQuotient; }

}  // namespace

inline float OutputCompressor::target(float level, float log10_level) const {
  if (level < quiet_level_) return 0.0f;
  const float over = 20.0f * log10_level - threshold_db_;
  return over < 0.0f ? 0.0f : over * (1.0f / ratio_ - 1.0f);
}

// Quiet: while the level stays under the quiet level, the target is 0 dB,
// and a smoothing step towards 0 dB never moves the gain away from it (the
// sum lies between the gain and zero); so once the gain is unity it stays
// unity and every sample passes as it is. Only the two recursions run, up
// to the first sample whose level needs the full step.
void OutputCompressor::process(std::span<const float> input_samples, std::span<float> output_samples) {
  const float* input = input_samples.data();
  float* output = output_samples.data();
  const auto count = static_cast<int32_t>(input_samples.size());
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
  float levels[kChunk], gains_db[kChunk];
  while (i < count) {
    const int32_t n = count - i < kChunk ? count - i : kChunk;
    for (int32_t j = 0; j < n; ++j) levels[j] = level = detect(input[i + j], level);
    // Each level's logarithm goes where its gain will be.
    log10Rounded(std::span<const float>(levels, n), std::span<float>(gains_db, n));
    for (int32_t j = 0; j < n; ++j) gains_db[j] = gain_db = smooth(target(levels[j], gains_db[j]), gain_db);
    applyGains(gains_db, input + i, output + i, n);
    i += n;
  }
  level_ = level;
  gain_db_ = gain_db;
}

void OutputCompressor::processPair(OutputCompressor& left, OutputCompressor& right, std::span<float> left_samples,
                                   std::span<float> right_samples) {
  float* left_block = left_samples.data();
  float* right_block = right_samples.data();
  const auto count = static_cast<int32_t>(left_samples.size());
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
  if (left_block == right_block) {
    // Right reads left's output: left's whole remainder first.
    left.level_ = left_level, left.gain_db_ = left_gain;
    right.level_ = right_level, right.gain_db_ = right_gain;
    const auto rest = static_cast<std::size_t>(i);
    left.process(left_samples.subspan(rest), left_samples.subspan(rest));
    right.process(right_samples.subspan(rest), right_samples.subspan(rest));
    return;
  }
  // Each recursion of both channels interleaved, then the powers.
  float left_levels[kChunk], right_levels[kChunk], left_gains[kChunk], right_gains[kChunk];
  while (i < count) {
    const int32_t n = count - i < kChunk ? count - i : kChunk;
    for (int32_t j = 0; j < n; ++j) {
      left_levels[j] = left_level = left.detect(left_block[i + j], left_level);
      right_levels[j] = right_level = right.detect(right_block[i + j], right_level);
    }
    log10Rounded(std::span<const float>(left_levels, n), std::span<float>(left_gains, n));
    log10Rounded(std::span<const float>(right_levels, n), std::span<float>(right_gains, n));
    for (int32_t j = 0; j < n; ++j) {
      left_gains[j] = left_gain = left.smooth(left.target(left_levels[j], left_gains[j]), left_gain);
      right_gains[j] = right_gain = right.smooth(right.target(right_levels[j], right_gains[j]), right_gain);
    }
    applyGains(left_gains, left_block + i, left_block + i, n);
    applyGains(right_gains, right_block + i, right_block + i, n);
    i += n;
  }
  left.level_ = left_level;
  left.gain_db_ = left_gain;
  right.level_ = right_level;
  right.gain_db_ = right_gain;
}

}  // namespace velto
