#include "data/hrir/PortableMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velto::data::hrir {
namespace {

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
  constexpr long double kPiLong = 3.141592653589793238462643383279502884L;
  double worst_sin = 0.0, worst_log = 0.0, worst_exp = 0.0, worst_asin = 0.0;
  for (double x = -7.0; x <= 7.0; x += 0.000731) {
    const long double exact = std::sin(kPiLong * static_cast<long double>(x));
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

}  // namespace
}  // namespace velto::data::hrir
