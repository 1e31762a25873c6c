#include "dsp/RoundedMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/DecimalMath.h"
#include "support/CorrectlyRounded.h"
#include "support/FloatBits.h"

namespace velto {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Random arguments per set: a tenth under an emulator, where MPFR runs some
// twenty times slower; the module's own arguments are all taken everywhere.
// The same thinning for the stretches walked in steps: the compressors'
// exponents every kStride-th float, the shelf's gains every kGainStep
// (in units of 1/20000 of the gain over 20, a thousandth of a decibel).
#if VELTO_TEST_EMULATED
constexpr int32_t kRandom = 10000;
constexpr uint32_t kStride = 997;
constexpr int32_t kGainStep = 10;
#else
constexpr int32_t kRandom = 100000;
constexpr uint32_t kStride = 97;
constexpr int32_t kGainStep = 1;
#endif
constexpr float kInfF = std::numeric_limits<float>::infinity();

// Counts the arguments where ours differs from the reference, reporting the
// first few.
template <typename T, typename Ours, typename Reference>
int mismatches(const char* name, const std::vector<T>& arguments, Ours ours, Reference reference) {
  int wrong = 0;
  for (const T x : arguments) {
    const T got = ours(x), expected = reference(x);
    if (got != expected && !(std::isnan(got) && std::isnan(expected)) && ++wrong <= 5)
      ADD_FAILURE() << name << "(" << std::hexfloat << x << ") = " << got << ", not " << expected;
  }
  return wrong;
}

// The module's arguments (the mask's 960-point window, the convolvers'
// crossfade windows of 256 and 512 points, the prewarped frequencies of
// every float in 10 Hz to 23.9 kHz a cent apart), the doubles nearest to
// the first thousand multiples of pi / 2 and their neighbours (where the
// reduction loses the most), and kRandom at random over [-8, 8] and over the
// whole domain, against MPFR.
TEST(RoundedMath, CosineSineAndTangentAreCorrectlyRounded) {
  std::vector<double> x;
  for (int32_t i = 0; i < 960; ++i) x.push_back(3.1415926 * (2.0 * i - 959) / 959);
  for (const int32_t length : {256, 512})
    for (int32_t i = 0; i < length; ++i) x.push_back((2.0 * i + 1 - length) * 3.1415926 / (length - 1));
  for (double f = 10.0; f < 23900.0; f *= 1.0005777895) x.push_back(3.1415926 * static_cast<float>(f) / 48000.0);
  test::Mpfr mpfr;
  for (int32_t k = 1; k <= 1000; ++k) {
    const double nearest = k * 1.5707963267948966;
    for (const double d : {std::nextafter(nearest, 0.0), nearest, std::nextafter(nearest, kInf)}) {
      x.push_back(d);
      x.push_back(-d);
    }
  }
  std::mt19937_64 random(28);
  std::uniform_real_distribution<double> small(-8.0, 8.0), wide(-1e6, 1e6);
  for (int32_t i = 0; i < kRandom; ++i) x.push_back(small(random));
  for (int32_t i = 0; i < kRandom; ++i) x.push_back(wide(random));
  x.push_back(1e6);
  x.push_back(0x1p-30);
  EXPECT_EQ(mismatches("cos", x, cosRounded, [&](double v) { return mpfr.cos(v); }), 0);
  EXPECT_EQ(mismatches("sin", x, sinRounded, [&](double v) { return mpfr.sin(v); }), 0);
  EXPECT_EQ(mismatches("tan", x, tanRounded, [&](double v) { return mpfr.tan(v); }), 0);
}

TEST(RoundedMath, TrigonometryOutsideItsDomainIsNaN) {
  for (const double x : {std::nextafter(1e6, kInf), -2e6, kInf, -kInf, std::nan("")}) {
    EXPECT_TRUE(std::isnan(cosRounded(x))) << x;
    EXPECT_TRUE(std::isnan(sinRounded(x))) << x;
    EXPECT_TRUE(std::isnan(tanRounded(x))) << x;
  }
  EXPECT_EQ(cosRounded(0.0), 1.0);
  EXPECT_EQ(sinRounded(0.0), 0.0);
  EXPECT_EQ(tanRounded(0.0), 0.0);
  // The C functions' own for PFFFT.
  EXPECT_EQ(velto_cos_rounded(0.5), cosRounded(0.5));
  EXPECT_EQ(velto_sin_rounded(0.5), sinRounded(0.5));
}

// e^x and 10^q in double over every normal result (the blur kernel's
// exponents, the compressors' quiet level), and e^x in float over the whole
// float range and every kStride-th float of the compressors' smoothing exponents
// from -1e-6 to -1, against MPFR.
TEST(RoundedMath, ExponentialsAreCorrectlyRounded) {
  test::Mpfr mpfr;
  std::mt19937_64 random(29);
  std::vector<double> x, q;
  std::uniform_real_distribution<double> natural(-708.0, 709.7), decimal(-307.0, 308.2), near_zero(-1e-3, 1e-3);
  for (int32_t i = 0; i < kRandom; ++i) {
    x.push_back(natural(random));
    x.push_back(near_zero(random));
    q.push_back(decimal(random));
  }
  for (int32_t i = -2000; i <= 0; ++i) x.push_back(-static_cast<double>(i) * i / 2048.0);  // blur: -t^2 / (2 sigma^2)
  for (const float db : {-20.0f, -12.0f, -6.0f, -3.0f, -1.0f, 0.0f}) q.push_back((db - 0.01) / 20.0);
  EXPECT_EQ(mismatches("exp", x, [](double v) { return expRounded(v); }, [&](double v) { return mpfr.exp(v); }), 0);
  EXPECT_EQ(mismatches("exp10", q, [](double v) { return powerOfTenRounded(v); }, [&](double v) { return mpfr.exp10(v); }), 0);

  std::vector<float> xf;
  std::uniform_real_distribution<float> any(-104.0f, 88.8f);
  for (int32_t i = 0; i < 2 * kRandom; ++i) xf.push_back(any(random));
  for (uint32_t bits = 0xb58637bdu; bits <= 0xbf800000u; bits += kStride) xf.push_back(test::fromBits(bits));  // -1e-6 to -1
  EXPECT_EQ(mismatches("expf", xf, [](float v) { return expRounded(v); }, [&](float v) { return mpfr.exp(v); }), 0);

  EXPECT_EQ(expRounded(0.0), 1.0);
  EXPECT_EQ(expRounded(-kInf), 0.0);
  EXPECT_EQ(expRounded(kInf), kInf);
  EXPECT_EQ(expRounded(710.0), kInf);
  EXPECT_EQ(expRounded(-746.0), 0.0);
  EXPECT_EQ(expRounded(1e300), kInf);
  EXPECT_EQ(expRounded(-1e300), 0.0);
  EXPECT_TRUE(std::isnan(expRounded(std::nan(""))));
  EXPECT_EQ(expRounded(0.0f), 1.0f);
  EXPECT_EQ(expRounded(-kInfF), 0.0f);
  EXPECT_EQ(expRounded(89.0f), kInfF);
  EXPECT_EQ(expRounded(-104.0f), mpfr.exp(-104.0f));  // a subnormal
  EXPECT_TRUE(std::isnan(expRounded(std::nanf(""))));
  EXPECT_EQ(powerOfTenRounded(2.0), 100.0);
  EXPECT_EQ(powerOfTenRounded(-kInf), 0.0);
  EXPECT_EQ(powerOfTenRounded(309.0), kInf);
  EXPECT_EQ(powerOfTenRounded(1e300), kInf);
  EXPECT_EQ(powerOfTenRounded(-1e300), 0.0);
}

// The shelf's roots and reciprocal roots of every amplitude a gain of
// -40 to +40 dB gives in steps of a thousandth of a decibel, and 2 kRandom
// random positive floats to random exponents in [-1, 1], against MPFR.
TEST(RoundedMath, PowersAreCorrectlyRounded) {
  test::Mpfr mpfr;
  std::vector<float> amplitude;
  for (int32_t i = -40000; i <= 40000; i += kGainStep) amplitude.push_back(powerOfTenRounded(static_cast<float>(i / 20000.0)));
  for (const float p : {0.25f, 0.5f, -0.5f, -0.25f})
    EXPECT_EQ(mismatches("pow", amplitude, [p](float a) { return powerRounded(a, p); }, [&](float a) { return mpfr.pow(a, p); }), 0) << p;

  std::mt19937 random(30);
  std::uniform_real_distribution<float> exponent(-1.0f, 1.0f);
  int wrong = 0;
  for (int32_t i = 0; i < 2 * kRandom; ++i) {
    const float a = test::fromBits(1u + random() % 0x7f7fffffu), p = exponent(random);
    const float expected = mpfr.pow(a, p);
    if (powerRounded(a, p) != expected && ++wrong <= 5) ADD_FAILURE() << a << "^" << p << " = " << powerRounded(a, p) << ", not " << expected;
  }
  EXPECT_EQ(wrong, 0);

  // Exact powers are exact; the ends of the domain as powf has them.
  EXPECT_EQ(powerRounded(4.0f, 0.5f), 2.0f);
  EXPECT_EQ(powerRounded(16.0f, 0.25f), 2.0f);
  EXPECT_EQ(powerRounded(0.25f, -0.5f), 2.0f);
  EXPECT_EQ(powerRounded(3.0f, 1.0f), 3.0f);
  EXPECT_EQ(powerRounded(2.0f, -1.0f), 0.5f);
  EXPECT_EQ(powerRounded(7.0f, 0.0f), 1.0f);
  EXPECT_EQ(powerRounded(0.0f, 0.5f), 0.0f);
  EXPECT_EQ(powerRounded(0.0f, -0.5f), kInfF);
  EXPECT_EQ(powerRounded(kInfF, 0.25f), kInfF);
  EXPECT_EQ(powerRounded(kInfF, -0.25f), 0.0f);
  EXPECT_TRUE(std::isnan(powerRounded(-1.0f, 0.5f)));
  EXPECT_TRUE(std::isnan(powerRounded(std::nanf(""), 0.5f)));
}

}  // namespace
}  // namespace velto
