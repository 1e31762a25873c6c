#pragma once

#include <cmath>
#include <limits>

// Double-double arithmetic for the module's own correctly rounded functions
// (DecimalMath, RoundedMath): a value is hi + lo with |lo| <= ulp(hi) / 2,
// some 104 bits. Products split by Veltkamp's constant, as no fused
// multiply-add is taken (the build compiles without contraction), so every
// operation gives the same bits on every instruction set and C library.
namespace velto::dd {

struct Dd {
  double hi, lo;
};

constexpr Dd quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

constexpr Dd twoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

constexpr Dd split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly, for products clear of overflow and underflow.
constexpr Dd twoProduct(double a, double b) {
  const double p = a * b;
  const Dd x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// The quick sum: within 2^-104 of the sum unless a and b nearly cancel.
constexpr Dd add(Dd a, Dd b) {
  const Dd s = twoSum(a.hi, b.hi);
  return quickTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

// The sum within 2^-104 of itself even where a and b nearly cancel (the
// arguments' reductions by multiples of pi / 2).
constexpr Dd addAccurate(Dd a, Dd b) {
  const Dd s = twoSum(a.hi, b.hi);
  const Dd t = twoSum(a.lo, b.lo);
  const Dd u = quickTwoSum(s.hi, s.lo + t.hi);
  return quickTwoSum(u.hi, u.lo + t.lo);
}

constexpr Dd negate(Dd a) { return {-a.hi, -a.lo}; }

constexpr Dd mul(Dd a, Dd b) {
  const Dd p = twoProduct(a.hi, b.hi);
  return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr Dd mul(Dd a, double b) { return mul(a, Dd{b, 0.0}); }

constexpr Dd div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  const Dd r1 = add(a, mul(b, -q1));
  const double q2 = r1.hi / b.hi;
  const Dd r2 = add(r1, mul(b, -q2));
  const double q3 = r2.hi / b.hi;
  return add(quickTwoSum(q1, q2), Dd{q3, 0.0});
}

inline constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
inline constexpr Dd kInverseLn10 = {0x1.bcb7b1526e50ep-2, 0x1.95355baaafad3p-57};
inline constexpr Dd kLog2Of10 = {0x1.a934f0979a371p+1, 0x1.7f2495fb7fa6dp-53};

// ln m for a positive, finite x = m 2^exponent with m in [sqrt(1/2),
// sqrt(2)), to some 100 bits: ln m = 2 atanh(s), s = (m - 1) / (m + 1),
// |s| < 0.172, by the series to s^43 (the first term left out is below
// 1e-34). The logarithms of every base are built on it.
inline Dd lnOfMantissa(float x, int& exponent) {
  double m = std::frexp(static_cast<double>(x), &exponent);
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --exponent;
  }
  const Dd s = div(Dd{m - 1.0, 0.0}, Dd{m + 1.0, 0.0});  // both exact
  const Dd s2 = mul(s, s);
  Dd power = s, series = s;
  for (int k = 3; k <= 43; k += 2) {
    power = mul(power, s2);
    series = add(series, div(power, Dd{static_cast<double>(k), 0.0}));
  }
  return mul(series, 2.0);
}

// The float nearest to a.hi + a.lo, ties (which no transcendental value
// meets) to even: float(hi) unless hi lies exactly midway between two floats
// and lo says on which side the value is.
inline float roundToFloat(Dd a) {
  const float f = static_cast<float>(a.hi);
  const double fd = f;
  if (fd == a.hi || a.lo == 0.0 || !std::isfinite(f)) return f;
  const float other = std::nextafter(f, a.hi > fd ? std::numeric_limits<float>::infinity()
                                                  : -std::numeric_limits<float>::infinity());
  if (0.5 * (fd + static_cast<double>(other)) != a.hi) return f;
  // Exactly midway in hi: the side of lo wins.
  return (a.lo > 0.0) == (other > f) ? other : f;
}

// 2^t to some 100 bits, for |t.hi| up to 1100: t = n + f with n the nearest
// integer, |f| <= 1/2, 2^f = e^(f ln 2) by its Taylor series to the 27th
// power (the first term left out is below 1e-40). The power is
// (sum.hi + sum.lo) 2^n, n returned apart so that no scaling rounds.
inline Dd exp2Split(Dd t, int& n) {
  const double nearest = std::nearbyint(t.hi);
  const Dd g = mul(add(t, Dd{-nearest, 0.0}), kLn2);
  Dd term = {1.0, 0.0}, sum = {1.0, 0.0};
  for (int k = 1; k <= 27; ++k) {
    term = div(mul(term, g), Dd{static_cast<double>(k), 0.0});
    sum = add(sum, term);
  }
  n = static_cast<int>(nearest);
  return sum;
}

// 2^t rounded to the nearest float, for a finite t: above the float range
// +inf, below half the least subnormal (2^-150) 0.
inline float exp2Float(Dd t) {
  if (t.hi > 130.0) return std::numeric_limits<float>::infinity();
  if (t.hi < -152.0) return 0.0f;
  int exponent = 0;
  const Dd sum = exp2Split(t, exponent);
  return roundToFloat({std::ldexp(sum.hi, exponent), std::ldexp(sum.lo, exponent)});
}

// 2^t as a double for a finite t, the double nearest to hi + lo (a sum of
// two doubles rounds once) when the power is normal: above the double range
// +inf, below it 0, within an ulp in between.
inline double exp2Double(Dd t) {
  if (t.hi > 1100.0) return std::numeric_limits<double>::infinity();
  if (t.hi < -1100.0) return 0.0;
  int n = 0;
  const Dd sum = exp2Split(t, n);
  return std::ldexp(sum.hi + sum.lo, n);
}

}  // namespace velto::dd
