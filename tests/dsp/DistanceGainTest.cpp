/*
 * Checks the smoothed gain that falls with distance, under a 1/d law and a 1/sqrt(d) law. Each
 * step moves a stored gain, starting at 1, a fixed fraction 1 - c of the way to the law's value.
 * Most tests compare many steps with the closed form within a tolerance; the last compares a
 * single step bit for bit with a formula built on MPFR references.
 */
#include "dsp/DistanceGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/CorrectlyRounded.h"

namespace velto {
namespace {

// Returns the gain after the last step, or 0 when steps is 0. The state stays in g, so a later
// call glides on from there.
float stepN(DistanceGain& g, int steps, float distance, bool sqrt_law) {
  float v = 0.0f;
  for (int i = 0; i < steps; ++i) v = sqrt_law ? g.stepInverseSqrtDistance(distance) : g.stepInverseDistance(distance);
  return v;
}

TEST(DistanceGain, UnitDistanceKeepsExactlyOne) {
  DistanceGain a(48000), b(48000);
  EXPECT_EQ(a.stepInverseDistance(1.0f), 1.0f);
  EXPECT_EQ(b.stepInverseSqrtDistance(1.0f), 1.0f);
}

TEST(DistanceGain, GlidesTowardTheLawWithAOneSecondOnePercentSmoothing) {
  struct Case { bool sqrt_law; float distance; int steps; float expected; float tolerance; };
  // Closed form: g(n) = target + (1 - target) * c^n with c = 0.01^(1/480).
  const Case cases[] = {
      {false, 2.0f, 1, 0.995f, 5e-4f},   {false, 2.0f, 2, 0.990f, 5e-4f},
      {false, 2.0f, 104, 0.684f, 1e-3f}, {false, 2.0f, 480, 0.505f, 1e-3f},
      {true, 2.0f, 1, 0.997f, 5e-4f},    {true, 2.0f, 104, 0.815f, 1e-3f},
      {true, 2.0f, 480, 0.710f, 1e-3f},
  };
  // For 1/d at distance 2 and 104 steps, c^104 = 0.01^(104/480) = 0.369, so the gain is 0.5 + 0.5
  // * 0.369 = 0.684.
  for (const Case& c : cases) {
    DistanceGain g(48000);
    EXPECT_NEAR(stepN(g, c.steps, c.distance, c.sqrt_law), c.expected, c.tolerance)
        << (c.sqrt_law ? "sqrt " : "inverse ") << c.steps;
  }
}

TEST(DistanceGain, DirectLawIsCappedAtOneButTheReverbLawIsNot) {
  DistanceGain direct(48000), reverb(48000);
  EXPECT_EQ(stepN(direct, 100, 0.8f, false), 1.0f);
  EXPECT_GT(reverb.stepInverseSqrtDistance(0.8f), 1.0f);
  // Continues from the step above towards 1/sqrt(0.8) = 1.118.
  EXPECT_NEAR(stepN(reverb, 5000, 0.8f, true), 1.118f, 1e-3f);
}

TEST(DistanceGain, ResidualFollowsTheSampleRate) {
  // At 44100 Hz, 441 steps leave 1 % of the difference.
  DistanceGain g(44100);
  const float after = stepN(g, 441, 2.0f, false);
  EXPECT_NEAR((after - 0.5f) / 0.5f, 0.01f, 1e-4f);
}

TEST(DistanceGain, InfiniteDistanceFadesToSilence) {
  DistanceGain g(48000);
  // The target is 0 and 0.01^(3000/480) leaves about 3e-13.
  EXPECT_NEAR(stepN(g, 3000, std::numeric_limits<float>::infinity(), false), 0.0f, 1e-6f);
}

// One step from unity is the law's formula with the correctly rounded log10
// and power (against MPFR), bit for bit, over distances from 1 m to 1 km and
// beyond: no maths library's rounding reaches the gain.
TEST(DistanceGain, StepsFollowTheCorrectlyRoundedLawBitForBit) {
  test::Mpfr mpfr;
  // The same c as 0.01^(1/480), written as one power of ten: 10^(-2/480).
  const float c = test::powerOfTenReference(-200.0f / 48000.0f, mpfr);
  for (float distance = 1.0f; distance < 2000.0f; distance *= 1.0013f) {
    const float r = static_cast<float>(1.0 / static_cast<double>(distance));
    const float log10_r = test::log10Reference(r, mpfr);
    const float direct = test::powerOfTenReference(log10_r, mpfr);
    // Halving the logarithm takes the square root: distance 4 gives r = 0.25 and a power of 0.5.
    const float reverb = test::powerOfTenReference(0.5f * log10_r, mpfr);
    // Fresh objects for each distance keep the previous gain at 1, which the expected values below
    // assume.
    DistanceGain a(48000), b(48000);
    ASSERT_EQ(a.stepInverseDistance(distance), std::min(1.0f, (1.0f - c) * (direct - 1.0f) + 1.0f)) << distance;
    ASSERT_EQ(b.stepInverseSqrtDistance(distance), (reverb - 1.0f) * (1.0f - c) + 1.0f) << distance;
  }
}

}  // namespace
}  // namespace velto
