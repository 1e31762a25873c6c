/*
 * Checks the high shelf that AirAbsorber designs from a distance, through impulse responses and
 * through pairs of stages run side by side. The response tests set a distance and read the gain at
 * DC, at the corner and at Nyquist against tabulated values. The paired tests feed equal input to
 * two stages and demand bit-equal output, so a setter call that wrongly alters the coefficients or
 * the filter history shows up as a difference.
 */
#include "conditioning/AirAbsorber.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "FrequencyResponse.h"
#include "support/AllocationCounter.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

using test::gainDbAt;

constexpr int kBlock = 480;

std::vector<float> impulseResponse(AirAbsorber& stage) { return test::blockImpulseResponse(stage, 8); }

struct ShelfCase {
  float distance_m;
  double corner_hz;    // 10000 + 179 d - 2.889 d^2
  double nyquist_db;   // -0.5 d
};

void PrintTo(const ShelfCase& c, std::ostream* os) { *os << c.distance_m << " m"; }

class AirAbsorberDistance : public ::testing::TestWithParam<ShelfCase> {};

TEST_P(AirAbsorberDistance, ShelfCutsHalfADecibelPerMetreWithTheCornerAtHalfTheCut) {
  const ShelfCase c = GetParam();
  AirAbsorber stage;
  stage.setDistance(c.distance_m);
  const std::vector<float> h = impulseResponse(stage);
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.001);
  EXPECT_NEAR(gainDbAt(h, c.corner_hz), c.nyquist_db / 2.0, 0.005);
  EXPECT_NEAR(gainDbAt(h, 24000.0), c.nyquist_db, 0.005);
}

// At 10 m the corner is 10000 + 1790 - 288.9 = 11501.1 Hz and the cut is 5 dB. The corner formula
// peaks near 31 m, so the 50 m row has a lower corner than the 31 m row although its cut is
// deeper.
INSTANTIATE_TEST_SUITE_P(Table, AirAbsorberDistance,
                         ::testing::Values(ShelfCase{1.0f, 10176.111, -0.5},
                                           ShelfCase{0.1f, 10017.87111, -0.05},
                                           ShelfCase{10.0f, 11501.1, -5.0},
                                           ShelfCase{31.0f, 12772.671, -15.5},
                                           ShelfCase{50.0f, 11727.5, -25.0}));

TEST(AirAbsorber, NewStageAppliesTheOneMetreShelf) {
  AirAbsorber stage;
  const std::vector<float> h = impulseResponse(stage);
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.001);
  EXPECT_NEAR(gainDbAt(h, 10176.111), -0.25, 0.001);
  EXPECT_NEAR(gainDbAt(h, 24000.0), -0.5, 0.001);
}

class AirAbsorberIgnored : public ::testing::TestWithParam<float> {};

// Both stages hold the 20 m design, so a value clamped to the nearest limit instead of being
// ignored would change the second response. NaN has its own row because it compares false with
// both limits.
TEST_P(AirAbsorberIgnored, DistanceOutsideTheRangeKeepsTheLastDesign) {
  AirAbsorber kept;
  kept.setDistance(20.0f);
  AirAbsorber probed;
  probed.setDistance(20.0f);
  probed.setDistance(GetParam());
  EXPECT_EQ(impulseResponse(kept), impulseResponse(probed));
}

INSTANTIATE_TEST_SUITE_P(Distances, AirAbsorberIgnored,
                         ::testing::Values(50.5f, 80.0f, 0.05f, 0.0f, -3.0f,
                                           std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity()));

TEST(AirAbsorber, RepeatingADistanceDoesNotDisturbTheSignal) {
  AirAbsorber once;
  AirAbsorber twice;
  once.setDistance(5.0f);
  twice.setDistance(5.0f);
  for (int b = 0; b < 3; ++b) {
    // Set again between blocks, when the filter already holds history: a reset on an unchanged
    // distance would make block 1 differ.
    if (b == 1) twice.setDistance(5.0f);
    std::vector<float> a = noise(kBlock, 50 + b);
    std::vector<float> p = a;
    once.process(test::block(a.data()), test::block(a.data()));
    twice.process(test::block(p.data()), test::block(p.data()));
    ASSERT_EQ(a, p) << "block " << b;
  }
}

TEST(AirAbsorber, RedesignKeepsTheFilterHistory) {
  AirAbsorber stage;
  std::vector<float> block(kBlock, 0.0f);
  block[kBlock - 1] = 1.0f;  // an impulse at the very end still rings in the next block
  stage.process(test::block(block.data()), test::block(block.data()));
  stage.setDistance(40.0f);
  // With an all-zero input, the first sample can be non-zero only through state carried across
  // setDistance.
  std::vector<float> next(kBlock, 0.0f);
  stage.process(test::block(next.data()), test::block(next.data()));
  EXPECT_NE(next[0], 0.0f);
}

TEST(AirAbsorber, SeparateOutputMatchesInPlace) {
  AirAbsorber in_place;
  AirAbsorber separate;
  const std::vector<float> input = noise(kBlock, 7);
  std::vector<float> a = input;
  std::vector<float> b(kBlock);
  in_place.process(test::block(a.data()), test::block(a.data()));
  separate.process(test::block(input.data()), test::block(b.data()));
  EXPECT_EQ(a, b);
}

TEST(AirAbsorber, SettingAndProcessingAllocateNothing) {
  AirAbsorber stage;
  std::vector<float> block = noise(kBlock, 8);
  test::AllocationCounter counter;
  stage.setDistance(12.0f);
  stage.process(test::block(block.data()), test::block(block.data()));
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace velto
