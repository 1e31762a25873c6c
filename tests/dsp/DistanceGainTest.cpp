#include "dsp/DistanceGain.h"

#include <gtest/gtest.h>

#include <limits>

namespace velto {
namespace {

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
  EXPECT_NEAR(stepN(g, 3000, std::numeric_limits<float>::infinity(), false), 0.0f, 1e-6f);
}

}  // namespace
}  // namespace velto
