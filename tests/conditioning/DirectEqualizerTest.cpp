/*
 * Holds DirectEqualizer against ReferenceChain, a second write-up of the zone designs built from
 * plain Biquad sections. A direction selects a zone and a weight, the weight scales the decibel
 * gains, and the active sections then filter the block in series. Several tests change direction
 * between blocks and compare bit for bit, because the sections are shared between zones and must
 * carry their histories along. Others cover rejected and wrapped angles, and the last ones run the
 * sections in one cascade with the air absorber and count allocations.
 */
#include "conditioning/DirectEqualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "FrequencyResponse.h"
#include "conditioning/AirAbsorber.h"
#include "conditioning/Biquad.h"
#include "support/AllocationCounter.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

using test::gainDbAt;

constexpr int kBlock = 480;

// PrintTo uses these values as indices into its name table, so the two must keep the same order.
enum class Zone { kNone, kFront, kRear, kBelow, kAbove };

// The zone designs written out independently, section by section, at a given
// weight; sections are applied in series in the listed order.
struct ReferenceChain {
  // The same members serve several zones, so whatever peak1 holds after the front zone is what the
  // rear zone's first section starts from. The list points into this object, so a copy of the
  // chain would still filter through the original's sections.
  Biquad shelf, peak1, peak2, peak3, peak4;
  std::vector<Biquad*> active;

  // Rewrites only the coefficients of the sections the zone uses. Those left out keep both design
  // and history until a later zone lists them again. The weight multiplies decibels, not linear
  // gain: at 0.5 the 9.5 dB front peak becomes 4.75 dB.
  void design(Zone zone, float w) {
    active.clear();
    switch (zone) {
      case Zone::kFront:
        peak1.designPeak(4000.0f, 9.5f * w, 4.31847f);
        peak2.designPeak(6200.0f, -8.0f * w, 1.41421f);
        peak3.designPeak(14000.0f, 6.5f * w, 5.76356f);
        active = {&peak1, &peak2, &peak3};
        break;
      case Zone::kRear:
        peak1.designPeak(1000.0f, 7.5f * w, 4.318477f);
        peak2.designPeak(9000.0f, -10.5f * w, 5.763566f);
        peak3.designPeak(11000.0f, 8.0f * w, 5.763566f);
        peak4.designPeak(16000.0f, -7.5f * w, 5.763566f);
        active = {&peak1, &peak2, &peak3, &peak4};
        break;
      case Zone::kBelow:
        peak1.designPeak(4000.0f, -9.0f * w, 4.318477f);
        peak2.designPeak(7000.0f, -9.0f * w, 4.318477f);
        shelf.designHighShelf(9000.0f, -3.0f * w, 0.707f, 0.707f);
        active = {&peak1, &peak2, &shelf};
        break;
      case Zone::kAbove:
        peak1.designPeak(4000.0f, 9.0f * w, 4.318477f);
        peak2.designPeak(8000.0f, 9.0f * w, 4.318477f);
        active = {&peak1, &peak2};
        break;
      case Zone::kNone:
        break;
    }
  }

  // With an empty list, as in no zone, the block passes through untouched.
  void process(std::vector<float>& block) {
    for (float& x : block)
      for (Biquad* s : active) s->process(x);
  }
};

struct ZoneCase {
  float azimuth;
  float elevation;
  Zone zone;
  float weight;
};

void PrintTo(const ZoneCase& c, std::ostream* os) {
  static const char* const kNames[] = {"none", "front", "rear", "below", "above"};
  *os << "az " << c.azimuth << " el " << c.elevation << " " << kNames[static_cast<int>(c.zone)] << " weight "
      << c.weight;
}

class DirectEqualizerZones : public ::testing::TestWithParam<ZoneCase> {};

// The stage is judged only by its output, as its zone and weight are not read directly. Three
// blocks in a row bring the carried history into the comparison. The small tolerance leaves room
// for rounding in the weight that the stage works out itself.
TEST_P(DirectEqualizerZones, DirectionSelectsZoneAndWeight) {
  const ZoneCase c = GetParam();
  DirectEqualizer eq;
  eq.setDirection(c.azimuth, c.elevation);
  ReferenceChain reference;
  reference.design(c.zone, c.weight);

  for (int b = 0; b < 3; ++b) {
    const std::vector<float> input = noise(kBlock, 10 + b);
    std::vector<float> out(kBlock);
    eq.process(test::block(input.data()), test::block(out.data()));
    std::vector<float> expected = input;
    reference.process(expected);
    for (int i = 0; i < kBlock; ++i) ASSERT_NEAR(out[i], expected[i], 2e-5) << "block " << b << " sample " << i;
  }
}

// In the front and rear zones the weight is ((20 - azimuth offset) + (20 - |elevation|)) * 0.5 /
// 20. For 170, -5 that is (10 + 15) / 40 = 0.625. The front zone includes its edge at 20 degrees,
// where the weight is still 0.5, so the effect stops abruptly at 20.01; the rear zone already ends
// at elevation 20. Below and above, the weight grows from 0 at 50 degrees to 1 at the pole,
// whatever the azimuth: elevation 60 gives 10 / 40 = 0.25.
INSTANTIATE_TEST_SUITE_P(
    Table, DirectEqualizerZones,
    ::testing::Values(ZoneCase{0.0f, 0.0f, Zone::kFront, 1.0f},
                      ZoneCase{180.0f, 0.0f, Zone::kRear, 1.0f},
                      ZoneCase{90.0f, 0.0f, Zone::kNone, 0.0f},
                      ZoneCase{0.0f, -90.0f, Zone::kBelow, 1.0f},
                      ZoneCase{0.0f, 90.0f, Zone::kAbove, 1.0f},
                      ZoneCase{10.0f, 0.0f, Zone::kFront, 0.75f},
                      ZoneCase{350.0f, 10.0f, Zone::kFront, 0.5f},
                      ZoneCase{20.0f, 0.0f, Zone::kFront, 0.5f},
                      ZoneCase{20.01f, 0.0f, Zone::kNone, 0.0f},
                      ZoneCase{0.0f, 20.0f, Zone::kFront, 0.5f},
                      ZoneCase{0.0f, -20.0f, Zone::kFront, 0.5f},
                      ZoneCase{180.0f, 20.0f, Zone::kNone, 0.0f},
                      // (20 + 0.1) * 0.5 / 20
                      ZoneCase{180.0f, 19.9f, Zone::kRear, 0.5025f},
                      ZoneCase{170.0f, -5.0f, Zone::kRear, 0.625f},
                      ZoneCase{0.0f, -50.0f, Zone::kBelow, 0.0f},
                      ZoneCase{0.0f, -70.0f, Zone::kBelow, 0.5f},
                      ZoneCase{45.0f, 60.0f, Zone::kAbove, 0.25f},
                      ZoneCase{0.0f, 49.9f, Zone::kNone, 0.0f},
                      ZoneCase{360.0f, 0.0f, Zone::kFront, 1.0f}));

std::vector<float> stageImpulseResponse(DirectEqualizer& eq) {
  return test::blockImpulseResponse(eq, 8);
}

TEST(DirectEqualizer, RearCentreBoostsOneKilohertzBySevenAndAHalfDecibels) {
  DirectEqualizer eq;
  eq.setDirection(180.0f, 0.0f);
  const std::vector<float> h = stageImpulseResponse(eq);
  // The rear zone's other peaks are centred at 9 kHz and higher and hardly reach down here, so the
  // 1 kHz section is seen almost alone.
  EXPECT_NEAR(gainDbAt(h, 1000.0), 7.5, 0.05);
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.01);
}

TEST(DirectEqualizer, BelowPoleShelvesTowardsMinusThreeDecibels) {
  DirectEqualizer eq;
  eq.setDirection(0.0f, -90.0f);
  const std::vector<float> h = stageImpulseResponse(eq);
  // At Nyquist the two -9 dB peaks have no effect, which leaves the shelf's -3 dB at full weight.
  EXPECT_NEAR(gainDbAt(h, 24000.0), -3.0, 0.05);
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.01);
}

TEST(DirectEqualizer, NewStagePassesTheSignalUnchanged) {
  DirectEqualizer eq;
  const std::vector<float> input = noise(kBlock, 3);
  std::vector<float> out(kBlock);
  eq.process(test::block(input.data()), test::block(out.data()));
  EXPECT_EQ(out, input);
}

class DirectEqualizerInvalid : public ::testing::TestWithParam<std::pair<float, float>> {};

// Starting at the centre of the rear zone gives the kept equalisation full weight, so a fall back
// to no zone, or a clamped elevation, would be heard as a difference. In each pair one angle is
// bad and the other valid, which shows that either one is enough to reject the direction.
TEST_P(DirectEqualizerInvalid, RejectedDirectionKeepsThePreviousEqualisation) {
  DirectEqualizer kept;
  kept.setDirection(180.0f, 0.0f);
  DirectEqualizer probed;
  probed.setDirection(180.0f, 0.0f);
  probed.setDirection(GetParam().first, GetParam().second);

  for (int b = 0; b < 2; ++b) {
    std::vector<float> a = noise(kBlock, 20 + b);
    std::vector<float> p = a;
    kept.process(test::block(a.data()), test::block(a.data()));
    probed.process(test::block(p.data()), test::block(p.data()));
    ASSERT_EQ(a, p);
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, DirectEqualizerInvalid,
                         ::testing::Values(std::pair{0.0f, 95.0f}, std::pair{0.0f, -90.5f},
                                           std::pair{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                           std::pair{std::numeric_limits<float>::infinity(), 0.0f},
                                           std::pair{-std::numeric_limits<float>::infinity(), 0.0f},
                                           std::pair{0.0f, std::numeric_limits<float>::quiet_NaN()}));

// The HRIR lookup wraps every finite azimuth; the equaliser must colour the
// source for the same direction, or -10 would keep the rear zone's sound
// while the HRIR is the one for 350.
TEST(DirectEqualizer, AzimuthOutsideOneTurnEqualisesAsItsWrappedDirection) {
  const std::pair<float, float> kSameDirections[] = {
      {-10.0f, 350.0f}, {-1.0f, 359.0f}, {361.0f, 1.0f}, {-350.0f, 10.0f}, {730.0f, 10.0f}, {-190.0f, 170.0f},
      {-1e-6f, 0.0f}};  // the last rounds to 360 on wrapping
  // Elevation 5 keeps the weight below 1, so a wrong azimuth offset changes the gains as well as
  // the zone. Azimuth 350 gives (10 + 15) / 40 = 0.625, and 170 the same in the rear zone.
  for (const auto& [outside, inside] : kSameDirections) {
    DirectEqualizer wrapped;
    DirectEqualizer direct;
    // Both start from the rear zone, which a rejected azimuth would keep.
    wrapped.setDirection(180.0f, 0.0f);
    direct.setDirection(180.0f, 0.0f);
    wrapped.setDirection(outside, 5.0f);
    direct.setDirection(inside, 5.0f);
    for (int b = 0; b < 2; ++b) {
      std::vector<float> a = noise(kBlock, 50 + b);
      std::vector<float> p = a;
      wrapped.process(test::block(a.data()), test::block(a.data()));
      direct.process(test::block(p.data()), test::block(p.data()));
      ASSERT_EQ(a, p) << "azimuth " << outside << " against " << inside << ", block " << b;
    }
  }
}

TEST(DirectEqualizer, FrontToRearKeepsTheSharedSectionsHistories) {
  DirectEqualizer eq;
  ReferenceChain reference;
  const std::vector<float> first = noise(kBlock, 31);
  const std::vector<float> second = noise(kBlock, 32);

  eq.setDirection(0.0f, 0.0f);
  reference.design(Zone::kFront, 1.0f);
  std::vector<float> out = first;
  std::vector<float> expected = first;
  eq.process(test::block(out.data()), test::block(out.data()));
  reference.process(expected);
  // Exact equality is possible because at weight 1 the reference gains are just the listed decibel
  // values, with no rounding from the scaling.
  ASSERT_EQ(out, expected);

  // peak1..peak3 carry on from their front-zone state; peak4 starts from zero.
  eq.setDirection(180.0f, 0.0f);
  reference.design(Zone::kRear, 1.0f);
  out = second;
  expected = second;
  // The input changes to new noise, but the first outputs still depend on what the front zone left
  // in the shared sections. A stage that cleared them on a zone change would fail here.
  eq.process(test::block(out.data()), test::block(out.data()));
  reference.process(expected);
  EXPECT_EQ(out, expected);
}

TEST(DirectEqualizer, SectionsRejoiningTheListResumeTheirHistory) {
  DirectEqualizer eq;
  ReferenceChain reference;
  eq.setDirection(0.0f, 0.0f);
  reference.design(Zone::kFront, 1.0f);
  for (int b = 0; b < 3; ++b) {
    // The middle block is heard from no zone: the sections sit idle.
    if (b == 1) {
      // An idle section is not fed at all, not even with zeros. In block 2 it therefore goes on
      // from the state at the end of block 0, and a stage that cleared its sections or let them
      // ring out meanwhile would differ.
      eq.setDirection(90.0f, 0.0f);
      reference.design(Zone::kNone, 0.0f);
    } else if (b == 2) {
      eq.setDirection(0.0f, 0.0f);
      reference.design(Zone::kFront, 1.0f);
    }
    std::vector<float> out = noise(kBlock, 40 + b);
    std::vector<float> expected = out;
    eq.process(test::block(out.data()), test::block(out.data()));
    reference.process(expected);
    ASSERT_EQ(out, expected) << "block " << b;
  }
}

TEST(DirectEqualizer, SeparateOutputMatchesInPlace) {
  DirectEqualizer in_place;
  DirectEqualizer separate;
  in_place.setDirection(180.0f, 5.0f);
  separate.setDirection(180.0f, 5.0f);
  const std::vector<float> input = noise(kBlock, 5);
  std::vector<float> a = input;
  std::vector<float> b(kBlock);
  in_place.process(test::block(a.data()), test::block(a.data()));
  separate.process(test::block(input.data()), test::block(b.data()));
  EXPECT_EQ(a, b);
}

// The air absorber's shelf and the equaliser's sections in one cascade, as
// the engine runs them: every zone (one to four sections behind the shelf,
// none outside the zones) and a distance change between blocks.
TEST(DirectEqualizer, InOneCascadeWithTheAirAbsorberEqualsTheAbsorberThenTheEqualiser) {
  // In this order the directions use the front, rear, below and above zones and then none, which
  // puts 3, 4, 3, 2 and 0 equaliser sections behind the shelf.
  const std::pair<float, float> kDirections[] = {{0.0f, 0.0f}, {180.0f, 5.0f}, {0.0f, -70.0f},
                                                 {10.0f, 60.0f}, {90.0f, 0.0f}};
  for (const auto& [azimuth, elevation] : kDirections) {
    AirAbsorber fused_air, air;
    DirectEqualizer fused, eq;
    fused.setDirection(azimuth, elevation);
    eq.setDirection(azimuth, elevation);
    for (int b = 0; b < 3; ++b) {
      fused_air.setDistance(1.0f + 10.0f * b);
      air.setDistance(1.0f + 10.0f * b);
      const std::vector<float> input = noise(kBlock, 60 + b);
      std::vector<float> out = input, expected = input;
      // A new cascade is gathered for each block, after the distance has been set. The histories
      // have to live in the two stages, since nothing else lasts from one block to the next.
      BiquadCascade cascade;
      fused_air.addSectionsTo(cascade);
      // The absorber's section must be added first. Swapping the two calls would give nearly the
      // same sound but different rounding, and the comparison below is exact.
      fused.addSectionsTo(cascade);
      ASSERT_LE(cascade.size(), AirAbsorber::kSections + DirectEqualizer::kMaxSections);
      cascade.process(out);
      air.process(test::block(expected.data()), test::block(expected.data()));
      eq.process(test::block(expected.data()), test::block(expected.data()));
      ASSERT_EQ(out, expected) << "azimuth " << azimuth << " elevation " << elevation << " block " << b;
    }
  }
}

TEST(DirectEqualizer, SettingAndProcessingAllocateNothing) {
  DirectEqualizer eq;
  std::vector<float> block = noise(kBlock, 6);
  // Counting starts after the noise block has been built, so its own allocation stays out. The two
  // directions then cover a change from the rear zone's four sections to the three below.
  test::AllocationCounter counter;
  eq.setDirection(180.0f, 0.0f);
  eq.process(test::block(block.data()), test::block(block.data()));
  eq.setDirection(0.0f, -90.0f);
  eq.process(test::block(block.data()), test::block(block.data()));
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace velto
