#include "engine/OutputCompressor.h"

#include <array>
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

namespace {

// Two lanes of doubles in the compiler's generic vectors (SSE2 on x86-64):
// each lane's operations are the scalar ones, so a lane's result does not
// depend on its neighbour or on how many are computed at once.
using Doubles = double __attribute__((vector_size(16)));
using Bits = uint64_t __attribute__((vector_size(16)));

constexpr long double kLn2 = 0.693147180559945309417232121458176568L;
constexpr int32_t kExp2Terms = 14;

// Taylor coefficients of 2^f = e^(f ln 2): (ln 2)^k / k!.
constexpr std::array<double, kExp2Terms> exp2Coefficients() {
  std::array<double, kExp2Terms> c{};
  long double term = 1.0L;
  for (int32_t k = 0; k < kExp2Terms; ++k) {
    c[k] = static_cast<double>(term);
    term = term * kLn2 / static_cast<long double>(k + 1);
  }
  return c;
}
constexpr std::array<double, kExp2Terms> kExp2 = exp2Coefficients();

// Beyond it every float power is 0 or infinite, which the rounding below
// hands to pow; inside it 2^n is a normal double.
constexpr double kExp2LimitExponent = 200.0;

// 2^t for each lane: t = n + f with n the nearest integer and |f| <= 1/2,
// 2^f from fourteen Taylor terms (the first left out is below 5e-18),
// within about 5e-16 relative, and 2^n put in the exponent.
// NaN stays NaN.
inline Doubles exp2Lanes(Doubles t) {
  const Doubles limit = {kExp2LimitExponent, kExp2LimitExponent};
  const Bits above = (Bits)(t > limit), below = (Bits)(t < -limit);
  t = (Doubles)(((Bits)t & ~above & ~below) | ((Bits)limit & above) | ((Bits)(-limit) & below));
  // Adding 1.5 * 2^52 rounds to an integer, which then sits in the low bits.
  const Doubles magic = {0x1.8p52, 0x1.8p52};
  const Doubles shifted = t + magic;
  const Doubles f = t - (shifted - magic);
  // Estrin's scheme: pairs, then pairs of pairs, so that the chain of
  // dependent operations is five deep instead of twenty-six.
  const Doubles f2 = f * f, f4 = f2 * f2, f8 = f4 * f4;
  Doubles pairs[kExp2Terms / 2];
#pragma GCC unroll 7
  for (int32_t k = 0; k < kExp2Terms / 2; ++k) pairs[k] = kExp2[2 * k] + kExp2[2 * k + 1] * f;
  const Doubles quad0 = pairs[0] + pairs[1] * f2, quad1 = pairs[2] + pairs[3] * f2;
  const Doubles quad2 = pairs[4] + pairs[5] * f2, quad3 = pairs[6];
  const Doubles p = (quad0 + quad1 * f4) + (quad2 + quad3 * f4) * f8;
  const Bits scale = ((Bits)shifted - (Bits)magic + 1023u) << 52;
  return p * (Doubles)scale;
}

using Floats = float __attribute__((vector_size(8)));
using Words = uint32_t __attribute__((vector_size(8)));

// The float nearest to the power, lane by lane: y, the double 2^t with
// t = q log2 10, lies within a few 1e-16 (times |t|) of the exact power, as
// pow's result does; both then round to the same float unless the power lies
// that close to a midpoint between two floats, and there (or outside the
// normal range above FLT_MIN) the lane is flagged for pow itself.
inline Floats roundedPowers(Doubles t, Doubles y, Bits& fallback) {
  const Floats f = __builtin_convertvector(y, Floats);
  const Doubles fd = __builtin_convertvector(f, Doubles);
  // The midpoint towards y, half a float step from f: a float's step is 2^29
  // in a double's bits, and positive doubles order as their bits, carrying
  // and borrowing across a power of two as the floats do; only below FLT_MIN
  // does the floats' step stop halving, and that lane is flagged.
  const Bits half_step = {1u << 28, 1u << 28};
  const Bits up = (Bits)(y >= fd);
  const Doubles midpoint = (Doubles)((Bits)fd + ((up & (half_step + half_step)) - half_step));
  const Bits sign = {0x8000000000000000u, 0x8000000000000000u};
  const Doubles abs_t = (Doubles)((Bits)t & ~sign);
  const Doubles tolerance = 4e-16 * (abs_t + 4.0) * y;
  const Doubles off = (Doubles)((Bits)(y - midpoint) & ~sign);
  const Bits normal = (Bits)(fd > static_cast<double>(FLT_MIN)) & (Bits)(fd < static_cast<double>(FLT_MAX));
  fallback = ~normal | (Bits)(off <= tolerance);
  return f;
}

// 10^q for both lanes, each as powerOfTen promises.
inline Floats powersOfTen(Floats q) {
  const Doubles t = __builtin_convertvector(q, Doubles) * kLog2Of10;
  const Doubles y = exp2Lanes(t);
  Bits fallback;
  Floats power = roundedPowers(t, y, fallback);
  if (fallback[0] | fallback[1]) {
    for (int32_t lane = 0; lane < 2; ++lane)
      if (fallback[lane]) power[lane] = static_cast<float>(std::pow(10.0, static_cast<double>(q[lane])));
  }
  return power;
}

}  // namespace

// 10^q rounded to float, equal to float(pow(10.0, q)) but mostly at the cost
// of a polynomial; through the same two-lane path as the compressor's gains.
float OutputCompressor::powerOfTen(float q) { return powersOfTen(Floats{q, q})[0]; }

void OutputCompressor::applyGains(const float* gains_db, const float* input, float* output, int32_t count) {
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    Floats q;
    std::memcpy(&q, gains_db + i, sizeof q);
    q = q / 20.0f;
    Floats gain = powersOfTen(q);
    // |q| below kUnityQuotient puts 10^q within 2.3e-8 of 1, which rounds
    // to 1.0f (the floats next to 1 are 5.96e-8 below and 1.19e-7 above).
    const Words unity = (Words)((Floats)((Words)q & 0x7fffffffu) < kUnityQuotient);
    gain = (Floats)(((Words)gain & ~unity) | ((Words)(Floats{1.0f, 1.0f}) & unity));
    Floats x;
    std::memcpy(&x, input + i, sizeof x);
    x = gain * x;
    std::memcpy(output + i, &x, sizeof x);
  }
  if (i < count) {
    const float q = gains_db[i] / 20.0f;
    const float gain = std::fabs(q) < kUnityQuotient ? 1.0f : powerOfTen(q);
    output[i] = gain * input[i];
  }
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
