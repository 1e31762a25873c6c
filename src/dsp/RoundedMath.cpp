#include "dsp/RoundedMath.h"

#include <array>
#include <cmath>
#include <limits>

#include "dsp/DoubleDouble.h"

namespace velto {
namespace {

using namespace dd;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr Dd kLog2E = {0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};

// pi / 2 as four doubles (212 bits): an argument near a multiple of pi / 2
// loses as many bits to the reduction as it is near, some 60 for the worst
// double below 1e6, and keeps 100 with these.
constexpr std::array<double, 4> kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54,
                                           -0x1.f1976b7ed8fbcp-110, 0x1.4cf98e804177dp-164};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kTrigLimit = 1e6;

// Taylor coefficients over z = r^2 for |r| <= pi / 4 (a little more after
// the reduction's rounding): sin r = r sum (-1)^k z^k / (2k + 1)! to k = 14
// and cos r = sum (-1)^k z^k / (2k)! to k = 15 (the first terms left out are
// below 2^-110 of the values). Each 1 / n! is the double-double quotient of
// the previous one by n, the same on every compiler.
constexpr int32_t kSinTerms = 15, kCosTerms = 16;
struct TrigCoefficients {
  std::array<Dd, kSinTerms> sin{};
  std::array<Dd, kCosTerms> cos{};
};
constexpr TrigCoefficients trigCoefficients() {
  TrigCoefficients c;
  Dd inverse_factorial = {1.0, 0.0};  // 1 / n!
  for (int32_t n = 0; n <= 2 * kCosTerms - 2 || n <= 2 * kSinTerms - 1; ++n) {
    if (n > 0) inverse_factorial = div(inverse_factorial, Dd{static_cast<double>(n), 0.0});
    const Dd signed_value = (n / 2) % 2 == 0 ? inverse_factorial : negate(inverse_factorial);
    if (n % 2 == 0 && n / 2 < kCosTerms) c.cos[n / 2] = signed_value;
    if (n % 2 == 1 && n / 2 < kSinTerms) c.sin[n / 2] = signed_value;
  }
  return c;
}
constexpr TrigCoefficients kTrig = trigCoefficients();

template <std::size_t N>
Dd horner(const std::array<Dd, N>& c, Dd z) {
  Dd p = c[N - 1];
  for (std::size_t k = N - 1; k-- > 0;) p = add(mul(p, z), c[k]);
  return p;
}

// sin x and cos x to some 100 bits, for a finite |x| <= kTrigLimit: x = k pi / 2 + r,
// |r| <= pi / 4, and the quadrant k mod 4 chooses among +-sin r, +-cos r.
void sinCos(double x, Dd& sine, Dd& cosine) {
  const double k = std::nearbyint(x * kTwoOverPi);
  Dd r = {x, 0.0};
  for (const double part : kHalfPi) r = addAccurate(r, negate(twoProduct(k, part)));
  const Dd z = mul(r, r);
  const Dd s = mul(horner(kTrig.sin, z), r);
  const Dd c = horner(kTrig.cos, z);
  switch (static_cast<int64_t>(k) & 3) {
    case 0: sine = s, cosine = c; break;
    case 1: sine = c, cosine = negate(s); break;
    case 2: sine = negate(s), cosine = negate(c); break;
    default: sine = negate(c), cosine = s; break;
  }
}

bool trigDomain(double x) { return std::fabs(x) <= kTrigLimit; }  // false for NaN

// log2(x) for a positive, finite float to some 100 bits (lnOfMantissa).
Dd log2Of(float x) {
  int e = 0;
  const Dd ln_m = lnOfMantissa(x, e);
  return add(Dd{static_cast<double>(e), 0.0}, mul(ln_m, kLog2E));
}

}  // namespace

double cosRounded(double x) {
  if (!trigDomain(x)) return kNaN;
  Dd s, c;
  sinCos(x, s, c);
  return c.hi + c.lo;
}

double sinRounded(double x) {
  if (!trigDomain(x)) return kNaN;
  Dd s, c;
  sinCos(x, s, c);
  return s.hi + s.lo;
}

double tanRounded(double x) {
  if (!trigDomain(x)) return kNaN;
  Dd s, c;
  sinCos(x, s, c);
  const Dd t = div(s, c);
  return t.hi + t.lo;
}

double expRounded(double x) {
  if (std::isnan(x)) return x;
  // Far outside the range the product below would overflow in its split.
  if (x > 710.0) return std::numeric_limits<double>::infinity();
  if (x < -746.0) return 0.0;
  return exp2Double(mul(kLog2E, x));
}

float expRounded(float x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0.0f ? x : 0.0f;
  return exp2Float(mul(kLog2E, static_cast<double>(x)));
}

float powerRounded(float base, float exponent) {
  if (std::isnan(base) || std::isnan(exponent) || base < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  if (exponent == 0.0f || base == 1.0f) return 1.0f;
  if (base == 0.0f) return exponent > 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
  if (std::isinf(base)) return exponent > 0.0f ? base : 0.0f;
  return exp2Float(mul(log2Of(base), static_cast<double>(exponent)));
}

}  // namespace velto
