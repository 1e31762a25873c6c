#include "dsp/DecimalMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/CorrectlyRounded.h"
#include "support/FloatBits.h"

namespace velto {
namespace {

using test::fromBits;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DecimalMath, Log10OfSpecialValuesAndPowersOfTen) {
  EXPECT_EQ(log10Rounded(0.0f), -kInf);
  EXPECT_EQ(log10Rounded(-0.0f), -kInf);
  EXPECT_EQ(log10Rounded(kInf), kInf);
  EXPECT_TRUE(std::isnan(log10Rounded(-1.0f)));
  EXPECT_TRUE(std::isnan(log10Rounded(-kInf)));
  EXPECT_TRUE(std::isnan(log10Rounded(std::nanf(""))));
  EXPECT_EQ(log10Rounded(1.0f), 0.0f);
  // The floats that are powers of ten have exact logarithms.
  float power = 1.0f;
  for (int n = 0; n <= 10; ++n, power *= 10.0f) EXPECT_EQ(log10Rounded(power), static_cast<float>(n)) << n;
  // The least subnormal and the largest float: -44.85 and 38.53.
  test::Mpfr mpfr;
  for (const float x : {fromBits(1), fromBits(0x007fffff), std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::max()})
    EXPECT_EQ(log10Rounded(x), mpfr.log10(x)) << x;
}

// A million floats across the whole positive range and every float of a
// stretch round 1, where the logarithm is smallest, against the correctly
// rounded value; the exhaustive check over every float is its own target.
TEST(DecimalMath, Log10IsCorrectlyRoundedOnSampledFloats) {
  test::Mpfr mpfr;
  std::mt19937 random(20);
  std::vector<float> x;
  for (int i = 0; i < 1000000; ++i) x.push_back(fromBits(1u + random() % 0x7f7fffffu));
  for (uint32_t bits = 0x3f7f0000u; bits < 0x3f810000u; ++bits) x.push_back(fromBits(bits));
  std::vector<float> y(x.size());
  log10Rounded(x, y);
  int wrong = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float expected = test::log10Reference(x[i], mpfr);
    if (y[i] != expected && ++wrong <= 5) ADD_FAILURE() << "log10(" << x[i] << ") = " << y[i] << ", not " << expected;
    if (log10Rounded(x[i]) != y[i] && ++wrong <= 5) ADD_FAILURE() << "scalar and span differ at " << x[i];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DecimalMath, PowerOfTenOfSpecialValues) {
  EXPECT_EQ(powerOfTenRounded(0.0f), 1.0f);
  EXPECT_EQ(powerOfTenRounded(-0.0f), 1.0f);
  EXPECT_EQ(powerOfTenRounded(kInf), kInf);
  EXPECT_EQ(powerOfTenRounded(-kInf), 0.0f);
  EXPECT_TRUE(std::isnan(powerOfTenRounded(std::nanf(""))));
  float power = 1.0f;
  for (int n = 0; n <= 10; ++n, power *= 10.0f) EXPECT_EQ(powerOfTenRounded(static_cast<float>(n)), power) << n;
  EXPECT_EQ(powerOfTenRounded(39.0f), kInf);
  EXPECT_EQ(powerOfTenRounded(-46.0f), 0.0f);
  test::Mpfr mpfr;
  // Into the subnormals, where the float step stops halving, and to the top.
  for (const float q : {-38.0f, -40.5f, -44.9f, -45.1f, 38.5f, 38.53f})
    EXPECT_EQ(powerOfTenRounded(q), mpfr.exp10(q)) << q;
}

// Every float quotient of [-30, 1) a thousandth of a decibel apart and a
// million at random over the finite powers, against the correctly rounded
// value; the exhaustive check is its own target.
TEST(DecimalMath, PowerOfTenIsCorrectlyRoundedOnSampledQuotients) {
  test::Mpfr mpfr;
  std::vector<float> q;
  for (int i = -600000; i < 20000; ++i) q.push_back(static_cast<float>(i) / 20000.0f);
  std::mt19937 random(21);
  std::uniform_real_distribution<float> any(-45.0f, 38.5f);
  for (int i = 0; i < 1000000; ++i) q.push_back(any(random));
  std::vector<float> y(q.size());
  powerOfTenRounded(q, y);
  int wrong = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const float expected = test::powerOfTenReference(q[i], mpfr);
    if (y[i] != expected && ++wrong <= 5) ADD_FAILURE() << "10^" << q[i] << " = " << y[i] << ", not " << expected;
    if (powerOfTenRounded(q[i]) != y[i] && ++wrong <= 5) ADD_FAILURE() << "scalar and span differ at " << q[i];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DecimalMath, SpansMayBeInPlaceAndOfOddLength) {
  std::vector<float> x = {0.5f, 2.0f, 3.0f, 1e-3f, 7.0f};
  const std::vector<float> before = x;
  log10Rounded(x, x);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i], log10Rounded(before[i]));
  powerOfTenRounded(x, x);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i], powerOfTenRounded(log10Rounded(before[i])));
}

}  // namespace
}  // namespace velto
