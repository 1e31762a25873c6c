#include "dsp/DecimalMath.h"

#include "dsp/DoubleDouble.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace velto {
namespace {

using namespace dd;

// log10(x) for a positive, finite x to some 100 bits (lnOfMantissa).
float log10Exact(float x) {
  int e = 0;
  const Dd ln_m = lnOfMantissa(x, e);
  const Dd ln = add(mul(kLn2, static_cast<double>(e)), ln_m);
  return roundToFloat(mul(ln, kInverseLn10));
}

// 10^q for a finite q to some 100 bits: 2^t with t = q log2 10.
float powerOfTenExact(float q) { return exp2Float(mul(kLog2Of10, static_cast<double>(q))); }

// ---- The fast paths: four lanes of doubles in the compiler's generic vectors
// (two SSE2 or one AVX2 register on x86-64, two NEON or SIMD128 registers
// elsewhere); each lane's operations are the scalar ones, so a lane's result
// does not depend on its neighbours, on how many are computed at once or on
// the instruction set.

// The vectors never cross a call: every function taking them is forced
// inline, and takes and gives 32-byte vectors by reference (by value they
// would pass differently with AVX, which compilers warn of).
#define VELTO_LANES inline __attribute__((always_inline))

constexpr int32_t kLanes = 4;
using Doubles = double __attribute__((vector_size(8 * kLanes)));
using Bits = uint64_t __attribute__((vector_size(8 * kLanes)));
using Longs = int64_t __attribute__((vector_size(8 * kLanes)));
using Floats = float __attribute__((vector_size(4 * kLanes)));
using Words = uint32_t __attribute__((vector_size(4 * kLanes)));
using Ints = int32_t __attribute__((vector_size(4 * kLanes)));

constexpr uint64_t kSign = 0x8000000000000000u;

// The rounding check of a lane: f = float(y) is the float nearest to the
// exact value v when |y - v| <= tolerance and y lies farther than the
// tolerance from the midpoint between f and its neighbour towards y. The
// midpoint in a double's bits is f's bits plus or minus half a float step
// (2^28 there), which carries and borrows across powers of two as the floats
// do (on magnitudes: positive doubles order as their bits); only below
// FLT_MIN does the floats' step stop halving, and such a lane is flagged.
VELTO_LANES Floats roundedLanes(const Doubles& y, const Doubles& tolerance, Bits& flagged) {
  const Floats f = __builtin_convertvector(y, Floats);
  const Doubles fd = __builtin_convertvector(f, Doubles);
  const Doubles ay = (Doubles)((Bits)y & ~kSign), afd = (Doubles)((Bits)fd & ~kSign);
  constexpr uint64_t kHalfStep = 1u << 28;
  const Bits up = (Bits)(ay >= afd);
  const Doubles midpoint = (Doubles)((Bits)afd + ((up & (2 * kHalfStep)) - kHalfStep));
  const Doubles off = (Doubles)((Bits)(ay - midpoint) & ~kSign);
  const Bits normal = (Bits)(afd >= static_cast<double>(FLT_MIN)) & (Bits)(afd <= static_cast<double>(FLT_MAX));
  const Bits zero = (Bits)(ay == 0.0);
  flagged |= (~normal & ~zero) | (Bits)(off <= tolerance);
  return f;
}

// log10 series: log10 m = s Q(s^2) with Q(z) = (2 / ln 10) sum z^k / (2k + 1),
// eleven terms for |s| < 0.172 (the first left out, z^11 / 23, is below 2e-19
// of the sum). Coefficients rounded once each at compile time.
constexpr int32_t kLogTerms = 11;
constexpr std::array<double, kLogTerms> logCoefficients() {
  std::array<double, kLogTerms> c{};
  for (int32_t k = 0; k < kLogTerms; ++k) c[k] = 0x1.bcb7b1526e50ep-1 / (2 * k + 1);
  return c;
}
constexpr std::array<double, kLogTerms> kLogQ = logCoefficients();
constexpr double kLog10Of2 = 0x1.34413509f79ffp-2;
// The lane's error, a few double roundings (under 2^-50 of the result):
// four times that is the margin kept from a midpoint.
constexpr double kLogTolerance = 0x1p-48;

VELTO_LANES Floats log10Lanes(Floats x, Bits& flagged) {
  const Words w = (Words)x;
  const Words biased = (w >> 23) & 0xffu;
  // Zero, subnormal, infinite, NaN or negative: the exact path.
  const Ints special = (Ints)(biased == 0u) | (Ints)(biased == 0xffu) | (Ints)((w >> 31) != 0u);
  // m in [sqrt(1/2), sqrt(2)): the mantissa with exponent 0, halved from
  // sqrt(2) (0x3fb504f3 is the float below it) on.
  const Words mantissa = w & 0x7fffffu;
  const Words high = (Words)(mantissa > 0x3504f3u);
  const Words m_bits = mantissa | (0x3f800000u & ~high) | (0x3f000000u & high);
  const Ints e = (Ints)biased - 127 + (Ints)(high & 1u);
  const Doubles m = __builtin_convertvector((Floats)m_bits, Doubles);
  const Doubles s = (m - 1.0) / (m + 1.0);
  // Estrin's scheme over z = s^2: pairs, then pairs of pairs, so that the
  // chain of dependent operations is five deep instead of twenty-two.
  const Doubles z = s * s, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  Doubles pairs[(kLogTerms + 1) / 2];
#pragma GCC unroll 6
  for (int32_t k = 0; k < kLogTerms / 2; ++k) pairs[k] = kLogQ[2 * k] + kLogQ[2 * k + 1] * z;
  pairs[kLogTerms / 2] = Doubles{} + kLogQ[kLogTerms - 1];
  const Doubles quad0 = pairs[0] + pairs[1] * z2, quad1 = pairs[2] + pairs[3] * z2;
  const Doubles quad2 = pairs[4] + pairs[5] * z2;
  const Doubles q = (quad0 + quad1 * z4) + quad2 * z8;
  const Doubles y = __builtin_convertvector(e, Doubles) * kLog10Of2 + s * q;
  const Doubles ay = (Doubles)((Bits)y & ~kSign);
  Bits lanes = {};
  const Floats f = roundedLanes(y, kLogTolerance * ay, lanes);
  flagged = lanes | (Bits)__builtin_convertvector(special, Longs);
  return f;
}

// Taylor coefficients of 2^f = e^(f ln 2), (ln 2)^k / k!, each the double
// nearest to it (written out: a long double evaluation at compile time would
// differ between targets whose long double differs).
constexpr int32_t kExp2Terms = 14;
constexpr std::array<double, kExp2Terms> kExp2 = {
    0x1p+0,                 0x1.62e42fefa39efp-1,  0x1.ebfbdff82c58fp-3,  0x1.c6b08d704a0c0p-5,
    0x1.3b2ab6fba4e77p-7,   0x1.5d87fe78a6731p-10, 0x1.430912f86c787p-13, 0x1.ffcbfc588b0c7p-17,
    0x1.62c0223a5c824p-20,  0x1.b5253d395e7c4p-24, 0x1.e4cf5158b8ecap-28, 0x1.e8cac7351bb25p-32,
    0x1.c3bd650fc2986p-36,  0x1.816193166d0f9p-40};
// Beyond it every float power is 0 or infinite, which the exact path gives;
// inside it 2^n is a normal double.
constexpr double kExp2LimitExponent = 200.0;

// 2^t in double: t = n + f with n the nearest integer and |f| <= 1/2, 2^f
// from fourteen Taylor terms (the first left out is below 5e-18), within
// about 5e-16 relative, and 2^n put in the exponent. NaN stays NaN.
VELTO_LANES void exp2Lanes(const Doubles& exponent, Doubles& power) {
  Doubles t = exponent;
  const Doubles limit = Doubles{} + kExp2LimitExponent;
  const Bits above = (Bits)(t > limit), below = (Bits)(t < -limit);
  t = (Doubles)(((Bits)t & ~above & ~below) | ((Bits)limit & above) | ((Bits)(-limit) & below));
  // Adding 1.5 * 2^52 rounds to an integer, which then sits in the low bits.
  const Doubles magic = Doubles{} + 0x1.8p52;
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
  power = p * (Doubles)scale;
}

// y = 2^t with t = q log2 10 lies within a few 1e-16 (times |t| + 4) of the
// exact power; lanes nearer a midpoint, or outside the normal floats, take
// the exact path.
VELTO_LANES Floats powersOfTenLanes(Floats q, Bits& flagged) {
  const Doubles t = __builtin_convertvector(q, Doubles) * kLog2Of10.hi;
  Doubles y;
  exp2Lanes(t, y);
  const Doubles abs_t = (Doubles)((Bits)t & ~kSign);
  flagged = Bits{};
  const Floats f = roundedLanes(y, 4e-16 * (abs_t + 4.0) * y, flagged);
  // NaN compares false everywhere above and would pass as a rounded lane.
  flagged |= (Bits)(t != t);
  return f;
}

template <Floats (*Lanes)(Floats, Bits&), float (*Exact)(float)>
VELTO_LANES Floats lanes(Floats x) {
  Bits flagged;
  Floats out = Lanes(x, flagged);
  uint64_t any = 0;
  for (int32_t lane = 0; lane < kLanes; ++lane) any |= flagged[lane];
  if (any != 0) {
    for (int32_t lane = 0; lane < kLanes; ++lane)
      if (flagged[lane]) out[lane] = Exact(x[lane]);
  }
  return out;
}

float log10Special(float x) {
  if (std::isnan(x) || x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  if (x == 0.0f) return -std::numeric_limits<float>::infinity();
  if (std::isinf(x)) return x;
  return log10Exact(x);
}

float powerSpecial(float q) {
  if (std::isnan(q)) return q;
  if (std::isinf(q)) return q > 0.0f ? q : 0.0f;
  return powerOfTenExact(q);
}

template <Floats (*Lanes)(Floats, Bits&), float (*Exact)(float)>
VELTO_LANES void spanOf(std::span<const float> in, std::span<float> out) {
  const std::size_t count = in.size() < out.size() ? in.size() : out.size();
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    Floats x;
    std::memcpy(&x, in.data() + i, sizeof x);
    const Floats y = lanes<Lanes, Exact>(x);
    std::memcpy(out.data() + i, &y, sizeof y);
  }
  if (i < count) {
    Floats x = {};
    std::memcpy(&x, in.data() + i, (count - i) * sizeof(float));
    const Floats y = lanes<Lanes, Exact>(x);
    std::memcpy(out.data() + i, &y, (count - i) * sizeof(float));
  }
}

}  // namespace

float log10Rounded(float x) { return lanes<log10Lanes, log10Special>(Floats{} + x)[0]; }

// On x86-64 GCC builds the spans twice, for SSE2 and for AVX2 (chosen by
// the loader for the CPU): the same operations, lane by lane, without
// fusing, so both give the same bits, AVX2 four lanes to a register.
// (Clang builds here are the sanitizers' and the fuzzer's, which keep one.)
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define VELTO_SPAN_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELTO_SPAN_CLONES
#endif

VELTO_SPAN_CLONES void log10Rounded(std::span<const float> in, std::span<float> out) {
  spanOf<log10Lanes, log10Special>(in, out);
}

double powerOfTenRounded(double q) {
  if (std::isnan(q)) return q;
  // Far outside the range the product below would overflow in its split.
  if (q > 309.0) return std::numeric_limits<double>::infinity();
  if (q < -324.0) return 0.0;
  return exp2Double(mul(kLog2Of10, q));
}

float powerOfTenRounded(float q) { return lanes<powersOfTenLanes, powerSpecial>(Floats{} + q)[0]; }

VELTO_SPAN_CLONES void powerOfTenRounded(std::span<const float> in, std::span<float> out) {
  spanOf<powersOfTenLanes, powerSpecial>(in, out);
}

}  // namespace velto
