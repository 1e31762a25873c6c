#include "engine/OutputCompressor.h"

#include <cmath>

#include "dsp/DecimalMath.h"

namespace velto {

// The formulas sample by sample: one log10 and one power each, both
// correctly rounded.
void OutputCompressor::process(std::span<const float> input, std::span<float> output) {
  const auto count = static_cast<int32_t>(input.size());
  float level = level_, gain_db = gain_db_;
  const float slope = 1.0f / ratio_ - 1.0f;
  for (int32_t i = 0; i < count; ++i) {
    const float x = input[i];
    const float d = std::fabs(x) - level;
    level += d * (d > 0.0f ? level_attack_coeff_ : level_release_coeff_);

    // log10(0) is -inf, which counts as below the threshold.
    const float over = 20.0f * log10Rounded(level) - threshold_db_;
    const float target = over < 0.0f ? 0.0f : over * slope;

    const float e = target - gain_db;
    gain_db += e * (e < 0.0f ? gain_attack_coeff_ : gain_release_coeff_);

    const float quotient = gain_db / 20.0f;
    output[i] = powerOfTenRounded(quotient) * x;
  }
  level_ = level;
  gain_db_ = gain_db;
}

void OutputCompressor::processPair(OutputCompressor& left, OutputCompressor& right, std::span<float> left_block,
                                   std::span<float> right_block) {
  left.process(left_block, left_block);
  right.process(right_block, right_block);
}

}  // namespace velto
