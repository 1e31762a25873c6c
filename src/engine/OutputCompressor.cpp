#include "engine/OutputCompressor.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velto {

namespace {

// Margin below the threshold within which the logarithm is still taken:
// far wider than its rounding error, so a level under the margin is certain
// to give over < 0.
constexpr double kQuietMarginDb = 0.01;

constexpr double kLog2Of10 = 3.321928094887362347870319429489390175864831393;

}  // namespace

// 10^q rounded to float, equal to float(pow(10.0, q)) but mostly at the cost
// of a double exp2. The double 2^(q log2 10) is within a few 1e-16 (times
// |exponent|) of the exact power, as pow's result is; both then round to the
// same float unless the power lies that close to a midpoint between two
// floats, and there (or outside the normal range) pow itself is asked.
float OutputCompressor::powerOfTen(float q) {
  const double t = static_cast<double>(q) * kLog2Of10;
  const double y = std::exp2(t);
  const float f = static_cast<float>(y);
  if (!(f >= FLT_MIN && f < FLT_MAX)) return static_cast<float>(std::pow(10.0, static_cast<double>(q)));
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const double fd = f;
  const uint32_t neighbour_bits = y >= fd ? bits + 1 : bits - 1;  // positive floats order as their bits
  float neighbour;
  std::memcpy(&neighbour, &neighbour_bits, sizeof neighbour);
  const double midpoint = 0.5 * (fd + static_cast<double>(neighbour));
  const double tolerance = 4e-16 * (std::fabs(t) + 4.0) * y;
  if (std::fabs(y - midpoint) <= tolerance) return static_cast<float>(std::pow(10.0, static_cast<double>(q)));
  return f;
}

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
      gain_release_coeff_(smoothingCoefficient(sample_rate_, params->release_s)),
      quiet_level_(static_cast<float>(std::pow(10.0, (threshold_db_ - kQuietMarginDb) / 20.0))) {}

}  // namespace velto
