#pragma once

#include <cmath>

// Double-precision functions for the table generators built from additions,
// multiplications and divisions alone (compiled without contraction), so that
// a table comes out the same on every machine: a maths library's sine may
// round differently from one platform to the next (glibc's takes other paths
// where the CPU fuses multiply-adds).
namespace velto::data::hrir {

// sin(pi x). The reduction x - nearest integer is exact, and so is 1/2 - |r|
// for |r| > 1/4, where the cosine's series takes over; each series (of
// sin and cos of pi r, |r| <= 1/4) is cut after its 20th-power term, whose
// successor is below 1e-22. Exact at the multiples of 1/2.
inline double sinPi(double x) {
  const double n = std::nearbyint(x);
  const double r = x - n;
  const double a = std::fabs(r);
  const bool cosine = a > 0.25;
  const double y = 3.14159265358979323846 * (cosine ? 0.5 - a : a);
  const double y2 = y * y;
  double term = cosine ? 1.0 : y, sum = term;
  for (int k = 1; k <= 10; ++k) {
    term = cosine ? -term * y2 / ((2.0 * k - 1.0) * (2.0 * k)) : -term * y2 / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  const bool negative = (r < 0.0) != (std::fmod(n, 2.0) != 0.0);
  return negative ? -sum : sum;
}

// cos(pi x) = sin(pi (x + 1/2)).
inline double cosPi(double x) { return sinPi(x + 0.5); }

inline double sinDeg(double degrees) { return sinPi(degrees / 180.0); }
inline double cosDeg(double degrees) { return cosPi(degrees / 180.0); }

// Natural logarithm of x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)),
// log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, by its series to
// s^43 (the next term is below 1e-34), and e ln 2 in two parts so that
// e times the first is exact.
inline double logPortable(double x) {
  constexpr double kLn2High = 0x1.62e42feep-1;  // ln 2 to 32 bits
  constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
  int e = 0;
  double m = std::frexp(x, &e);
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
  double power = s, series = s;
  for (int k = 3; k <= 43; k += 2) {
    power *= s2;
    series += power / k;
  }
  return (e * kLn2High + 2.0 * series) + e * kLn2Low;
}

inline double log10Portable(double x) { return logPortable(x) / 2.30258509299404568402; }

// e^x: x = k ln 2 + r, |r| <= ln 2 / 2, e^r by its Taylor series to r^22
// (the next term is below 1e-30), then scaled by 2^k exactly.
inline double expPortable(double x) {
  constexpr double kLn2High = 0x1.62e42feep-1;
  constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
  if (x > 709.0) return HUGE_VAL;
  if (x < -745.0) return 0.0;
  const double k = std::nearbyint(x / 0.69314718055994530942);
  const double r = (x - k * kLn2High) - k * kLn2Low;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 22; ++n) {
    term *= r / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

// asin(s) in degrees, |s| <= 1, by bisection on sinDeg (which rises over
// [-90, 90]) to the last bit.
inline double asinDeg(double s) {
  double low = -90.0, high = 90.0;
  for (int i = 0; i < 80 && low < high; ++i) {
    const double mid = 0.5 * (low + high);
    if (mid == low || mid == high) break;
    (sinDeg(mid) < s ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

// The modified Bessel function of the first kind, order 0 (Kaiser windows),
// by its power series sum ((z/2)^k / k!)^2 until a term no longer counts.
inline double besselI0(double z) {
  const double q = 0.25 * z * z;
  double term = 1.0, sum = 1.0;
  for (int k = 1; term > 1e-18 * sum; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

}  // namespace velto::data::hrir
