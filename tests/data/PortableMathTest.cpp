#include "data/hrir/PortableMath.h"
#include "data/hrir/SpectrumMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velto::data::hrir {
namespace {

constexpr long double kPiLong = 3.141592653589793238462643383279502884L;

// sin(pi x) and cos(pi x) from the C library, taken at x's distance r from
// the nearest integer (exact) and signed by that integer's parity, the
// cosine beyond |r| = 1/4 as the sine of 1/2 - |r| (exact too): where long
// double is double (32-bit ARM), pi x itself would round by up to half an
// ulp of 22, thousands of ulps of a sine or cosine near its zeros.
long double sinPiReference(double x) {
  const double n = std::nearbyint(x);
  const long double s = std::sin(kPiLong * static_cast<long double>(x - n));
  return std::fmod(n, 2.0) != 0.0 ? -s : s;
}
long double cosPiReference(double x) {
  const double n = std::nearbyint(x);
  const double a = std::fabs(x - n);
  const long double c = a > 0.25 ? std::sin(kPiLong * static_cast<long double>(0.5 - a))
                                 : std::cos(kPiLong * static_cast<long double>(a));
  return std::fmod(n, 2.0) != 0.0 ? -c : c;
}

// The generators' own functions against long double evaluations of the C
// library, over the ranges the generators use: within a few units in the
// last place of a double.
TEST(PortableMath, FunctionsAgreeWithTheLibraryToAFewUlps) {
  const auto ulps = [](double ours, long double exact) -> double {
    const double reference = static_cast<double>(exact);
    if (reference == 0.0) return std::fabs(ours) < 1e-300 ? 0.0 : 1e9;
    const double ulp = std::nextafter(std::fabs(reference), INFINITY) - std::fabs(reference);
    return static_cast<double>(std::fabs(static_cast<long double>(ours) - exact) / ulp);
  };
  double worst_sin = 0.0, worst_log = 0.0, worst_exp = 0.0, worst_asin = 0.0;
  for (double x = -7.0; x <= 7.0; x += 0.000731) {
    const long double exact = sinPiReference(x);
    // Absolute near the zeros, where a relative measure means nothing.
    if (std::fabs(exact) > 1e-3L) worst_sin = std::max(worst_sin, ulps(sinPi(x), exact));
  }
  for (double x = 1e-12; x < 1e12; x *= 1.0137) worst_log = std::max(worst_log, ulps(logPortable(x), std::log(static_cast<long double>(x))));
  for (double x = -700.0; x < 700.0; x += 0.0917) worst_exp = std::max(worst_exp, ulps(expPortable(x), std::exp(static_cast<long double>(x))));
  for (double s = -0.999; s < 1.0; s += 0.00071)
    worst_asin = std::max(worst_asin, ulps(asinDeg(s), std::asin(static_cast<long double>(s)) * 180.0L / kPiLong));
  std::printf("worst: sinPi %.2f, log %.2f, exp %.2f, asinDeg %.2f ulps\n", worst_sin, worst_log, worst_exp, worst_asin);
  EXPECT_LE(worst_sin, 4.0);
  EXPECT_LE(worst_log, 4.0);
  EXPECT_LE(worst_exp, 4.0);
  // Bisection on the sine: near +-1, where asin is steep, the sine's own
  // rounding leaves some 20 ulps (3e-13 degrees).
  EXPECT_LE(worst_asin, 32.0);
  EXPECT_EQ(sinPi(1.0), 0.0);
  EXPECT_EQ(sinPi(-0.5), -1.0);
  EXPECT_EQ(sinPi(2.5), 1.0);
  EXPECT_EQ(cosDeg(0.0), 1.0);
  EXPECT_EQ(cosDeg(180.0), -1.0);
  EXPECT_EQ(sinDeg(-90.0), -1.0);
  EXPECT_EQ(logPortable(1.0), 0.0);
  EXPECT_EQ(expPortable(0.0), 1.0);
  EXPECT_NEAR(besselI0(10.0), 2815.716628466254, 1e-9);  // I0(10)
  EXPECT_EQ(besselI0(0.0), 1.0);
}

// The builder's array forms over the ranges of its spectra (log
// magnitudes of 1e-9 and more, exponents from -25 to 10, phases of a few
// turns): as close to the exact values as the scalar functions above, on
// which the built-in table was first made, and within a few units in the
// last place of them.
TEST(PortableMath, ArrayFormsAgreeWithTheScalarFunctionsToAFewUlps) {
  const auto ulps = [](double ours, long double exact) -> double {
    const double reference = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(reference), INFINITY) - std::fabs(reference);
    return static_cast<double>(std::fabs(static_cast<long double>(ours) - exact) / ulp);
  };
  std::vector<double> power, exponent, turns;
  for (double p = 1e-20; p < 1e6; p *= 1.0173) power.push_back(p);
  for (double e = -25.0; e < 10.0; e += 0.00377) exponent.push_back(e);
  for (double t = -6.0; t < 6.0; t += 0.000913) turns.push_back(t);
  const SpectrumMath& math = spectrumMath();
  std::vector<double> magnitude(power.size()), grown(exponent.size()), sine(turns.size()), cosine(turns.size());
  math.logMagnitude(power.data(), magnitude.data(), static_cast<int>(power.size()));
  math.exp(exponent.data(), grown.data(), static_cast<int>(exponent.size()));
  math.sinCosPi(turns.data(), sine.data(), cosine.data(), static_cast<int>(turns.size()));
  double worst_log = 0.0, worst_exp = 0.0, worst_sin = 0.0, from_scalar = 0.0;
  for (std::size_t i = 0; i < power.size(); ++i) {
    const double floored = std::sqrt(power[i]) + 1e-9;
    worst_log = std::max(worst_log, ulps(magnitude[i], std::log(static_cast<long double>(floored))));
    from_scalar = std::max(from_scalar, ulps(magnitude[i], logPortable(floored)));
  }
  for (std::size_t i = 0; i < exponent.size(); ++i) {
    worst_exp = std::max(worst_exp, ulps(grown[i], std::exp(static_cast<long double>(exponent[i]))));
    from_scalar = std::max(from_scalar, ulps(grown[i], expPortable(exponent[i])));
  }
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const long double exact_sin = sinPiReference(turns[i]), exact_cos = cosPiReference(turns[i]);
    // Absolute near the zeros, where a relative measure means nothing.
    if (std::fabs(exact_sin) > 1e-3L) {
      worst_sin = std::max(worst_sin, ulps(sine[i], exact_sin));
      from_scalar = std::max(from_scalar, ulps(sine[i], sinPi(turns[i])));
    }
    // Not against cosPi: it takes sinPi of x + 1/2, rounded, which loses
    // bits near the cosine's zeros (some 3000 ulps at |cos| = 1e-3).
    if (std::fabs(exact_cos) > 1e-3L) worst_sin = std::max(worst_sin, ulps(cosine[i], exact_cos));
  }
  std::printf("worst: log magnitude %.2f, exp %.2f, sin/cos pi %.2f ulps; from the scalar functions %.2f\n", worst_log,
              worst_exp, worst_sin, from_scalar);
  EXPECT_LE(worst_log, 4.0);
  EXPECT_LE(worst_exp, 4.0);
  EXPECT_LE(worst_sin, 6.0);
  EXPECT_LE(from_scalar, 6.0);
  // Exact where the scalar functions are.
  double one = 1.0, zero = 0.0, half = 0.5, s = 0.0, c = 0.0;
  math.log(&one, &s, 1);
  EXPECT_EQ(s, 0.0);
  math.exp(&zero, &s, 1);
  EXPECT_EQ(s, 1.0);
  math.sinCosPi(&half, &s, &c, 1);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(c, 0.0);
}

// Every instruction set's build of the array forms gives the baseline's
// bits: the table must not depend on the CPU that builds it.
TEST(PortableMath, ArrayFormsGiveTheSameBitsOnEveryInstructionSet) {
  std::vector<double> x;
  for (double v = -30.0; v < 30.0; v += 0.0123457) x.push_back(v);
  std::vector<double> positive;
  for (double v : x) positive.push_back(std::fabs(v) * 1e3 + 1e-12);
  const int n = static_cast<int>(x.size());
  const auto outputs = [&](const SpectrumMath& math) {
    std::vector<double> out(8 * x.size());
    double* o = out.data();
    math.log(positive.data(), o, n);
    math.logMagnitude(positive.data(), o + n, n);
    math.exp(x.data(), o + 2 * n, n);
    math.sinCosPi(x.data(), o + 3 * n, o + 4 * n, n);
    math.sinCos(x.data(), o + 5 * n, o + 6 * n, n);
    // A weighted mix: 0.3 x + 0.7 p + x / 3, p the positive values.
    math.scaled(0.3, x.data(), o + 7 * n, n);
    math.accumulate(0.7, positive.data(), o + 7 * n, n);
    math.accumulate(1.0 / 3.0, x.data(), o + 7 * n, n);
    return out;
  };
  const std::vector<double> baseline = outputs(spectrumMathBaseline());
  int builds = 0;
  for (const SpectrumMath* other : {spectrumMathAvx2(), spectrumMathAvx512()}) {
    if (other == nullptr) continue;
    ++builds;
    const std::vector<double> wide = outputs(*other);
    EXPECT_EQ(std::memcmp(wide.data(), baseline.data(), baseline.size() * sizeof(double)), 0);
  }
  std::printf("%d wider builds on this CPU\n", builds);
}

}  // namespace
}  // namespace velto::data::hrir
