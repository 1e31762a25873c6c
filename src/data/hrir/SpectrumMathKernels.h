// The bodies of the spectrum maths (SpectrumMath.h), included by the one
// source file per instruction set that compiles them with its own flags:
// everything here has internal linkage, so no build of it stands in for
// another's at link time.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velto::data::hrir {
namespace {

// 0x1.8p52: adding it to |y| < 2^51 rounds y to an integer (to even, as
// nearbyint does in the default rounding mode), and the sum's low bits then
// hold that integer.
constexpr double kRoundingShift = 6755399441055744.0;
constexpr uint64_t kRoundingShiftBits = 0x4338000000000000ull;

// c[0] + x (c[1] + x (c[2] + ...)), written out at compile time (a loop
// left in the body keeps the outer loop from vectorising).
template <std::size_t I = 0, std::size_t N>
double horner(double x, const double (&c)[N]) {
  if constexpr (I + 1 == N) {
    return c[I];
  } else {
    return horner<I + 1>(x, c) * x + c[I];
  }
}

// log x for positive normal x: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, by the series to
// s^23 (the next term is below 1e-19 of the sum).
inline double logAt(double x) {
  constexpr double kLn2High = 0x1.62e42feep-1;
  constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
  constexpr double c[] = {1.0 / 3, 1.0 / 5, 1.0 / 7, 1.0 / 9, 1.0 / 11, 1.0 / 13,
                          1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23};
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  // The biased exponent as a double, exactly: its bits under 2^52's.
  const double biased = std::bit_cast<double>(0x4330000000000000ull | (bits >> 52)) - 4503599627370496.0;
  double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3fe0000000000000ull);  // [1/2, 1)
  double e = biased - 1022.0;
  const bool low = m < 0.70710678118654752440;
  m = low ? m * 2.0 : m;
  e = low ? e - 1.0 : e;
  const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
  const double series = s + s * (s2 * horner(s2, c));
  return (e * kLn2High + 2.0 * series) + e * kLn2Low;
}

// e^x for |x| <= 708 (beyond, x is taken as +-708): x = k ln 2 + r,
// |r| <= ln 2 / 2, e^r by its Taylor series to r^14 (the next term is below
// 1e-18), scaled by 2^k exactly.
inline double expAt(double x) {
  constexpr double kLn2High = 0x1.62e42feep-1;
  constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
  constexpr double c[] = {1.0,
                          1.0,
                          1.0 / 2,
                          1.0 / 6,
                          1.0 / 24,
                          1.0 / 120,
                          1.0 / 720,
                          1.0 / 5040,
                          1.0 / 40320,
                          1.0 / 362880,
                          1.0 / 3628800,
                          1.0 / 39916800,
                          1.0 / 479001600,
                          1.0 / 6227020800.0,
                          1.0 / 87178291200.0};
  const double v = x < -708.0 ? -708.0 : (x > 708.0 ? 708.0 : x);
  const double shifted = v / 0.69314718055994530942 + kRoundingShift;
  const double k = shifted - kRoundingShift;
  // 2^k from k's bits in the shifted sum: k + 1023 in [2, 2045].
  const uint64_t biased = std::bit_cast<uint64_t>(shifted) - kRoundingShiftBits + 1023u;
  const double r = (v - k * kLn2High) - k * kLn2Low;
  return horner(r, c) * std::bit_cast<double>(biased << 52);
}

// sin(pi x) and cos(pi x): x - nearest integer = r exactly, y = pi min(|r|,
// 1/2 - |r|) in [0, pi/4], and the two series of y to its 21st and 20th
// powers, each serving the sine or the cosine by which side of 1/4 |r| lies.
inline void sinCosPiAt(double x, double& sine, double& cosine) {
  constexpr double s[] = {-1.0 / 6,
                          1.0 / 120,
                          -1.0 / 5040,
                          1.0 / 362880,
                          -1.0 / 39916800,
                          1.0 / 6227020800.0,
                          -1.0 / 1307674368000.0,
                          1.0 / 355687428096000.0,
                          -1.0 / 121645100408832000.0,
                          1.0 / 51090942171709440000.0};
  constexpr double c[] = {-1.0 / 2,
                          1.0 / 24,
                          -1.0 / 720,
                          1.0 / 40320,
                          -1.0 / 3628800,
                          1.0 / 479001600,
                          -1.0 / 87178291200.0,
                          1.0 / 20922789888000.0,
                          -1.0 / 6402373705728000.0,
                          1.0 / 2432902008176640000.0};
  const double shifted = x + kRoundingShift;
  const double whole = shifted - kRoundingShift;
  const double r = x - whole;
  const double a = std::fabs(r);
  const bool swapped = a > 0.25;
  const double y = 3.14159265358979323846 * (swapped ? 0.5 - a : a);
  const double y2 = y * y;
  const double sin_y = y + y * (y2 * horner(y2, s));
  const double cos_y = 1.0 + y2 * horner(y2, c);
  // sin(pi x) = (-1)^whole sin(pi r), whose sign is r's; cos(pi x) =
  // (-1)^whole cos(pi r), cos(pi r) >= 0. The signs as bits: the whole
  // part's parity is the shifted sum's lowest bit.
  const uint64_t odd = (std::bit_cast<uint64_t>(shifted) & 1u) << 63;
  const uint64_t sign_r = std::bit_cast<uint64_t>(r) & 0x8000000000000000ull;
  sine = std::bit_cast<double>(std::bit_cast<uint64_t>(swapped ? cos_y : sin_y) ^ odd ^ sign_r);
  cosine = std::bit_cast<double>(std::bit_cast<uint64_t>(swapped ? sin_y : cos_y) ^ odd);
}

// The loops over arrays (SpectrumMath's entries). An output may be its
// input: each element is read before it is written.
void logOf(const double* x, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = logAt(x[i]);
}

void logMagnitudeOf(const double* power, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = logAt(std::sqrt(power[i]) + 1e-9);
}

void expOf(const double* x, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = expAt(x[i]);
}

void sinCosPiOf(const double* x, double* sine, double* cosine, int n) {
  for (int i = 0; i < n; ++i) sinCosPiAt(x[i], sine[i], cosine[i]);
}

void sinCosOf(const double* radians, double* sine, double* cosine, int n) {
  for (int i = 0; i < n; ++i) sinCosPiAt(radians[i] / 3.14159265358979323846, sine[i], cosine[i]);
}

void scaledOf(double weight, const double* x, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = weight * x[i];
}

void accumulateOf(double weight, const double* x, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] += weight * x[i];
}

}  // namespace
}  // namespace velto::data::hrir
