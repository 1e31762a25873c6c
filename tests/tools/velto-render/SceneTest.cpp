// The scene model of velto-render: keyframe interpolation. What a scene
// file may hold is SceneReaderTest's; the messages users see are checked
// end to end in VeltoRenderTest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RenderError.h"
#include "Scene.h"

namespace {

using velto::render::Keyframe;
using velto::render::SourceSpec;
using velto::render::SourceState;

SourceSpec twoKeyframes(const SourceState& a, const SourceState& b) {
  SourceSpec spec;
  spec.keyframes = {Keyframe{1.0, a}, Keyframe{3.0, b}};
  return spec;
}

SourceState at(float azimuth) {
  SourceState s;
  s.azimuth_deg = azimuth;
  return s;
}

struct TurnCase {
  float from, to;
  double fraction;
  float expected;  // degrees in [0, 360)
};

class AzimuthInterpolation : public ::testing::TestWithParam<TurnCase> {};

TEST_P(AzimuthInterpolation, TakesTheShorterWayRound) {
  const TurnCase c = GetParam();
  const SourceSpec spec = twoKeyframes(at(c.from), at(c.to));
  EXPECT_NEAR(spec.stateAt(1.0 + 2.0 * c.fraction).azimuth_deg, c.expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AzimuthInterpolation,
                         ::testing::Values(TurnCase{350, 10, 0.5, 0},      // through the front, not round the back
                                           TurnCase{10, 350, 0.25, 5},
                                           TurnCase{0, 90, 0.5, 45},
                                           TurnCase{-90, 90, 0.5, 0},      // -90 is 270: half way is ahead
                                           TurnCase{300, 60, 0.5, 0},
                                           TurnCase{120, 250, 0.5, 185}));  // behind the listener

TEST(SceneInterpolation, HoldsTheFirstAndLastKeyframesOutsideTheirSpan) {
  SourceState a = at(30), b = at(60);
  a.distance_m = 2.0f;
  b.distance_m = 4.0f;
  const SourceSpec spec = twoKeyframes(a, b);
  EXPECT_FLOAT_EQ(spec.stateAt(0.0).distance_m, 2.0f);
  EXPECT_FLOAT_EQ(spec.stateAt(2.0).distance_m, 3.0f);
  EXPECT_FLOAT_EQ(spec.stateAt(10.0).distance_m, 4.0f);
  EXPECT_FLOAT_EQ(spec.stateAt(10.0).azimuth_deg, 60.0f);
}

TEST(SceneInterpolation, SwitchesHoldUntilTheNextKeyframe) {
  SourceState a, b;
  b.reverb = true;
  b.blur = true;
  b.air_absorption = false;
  const SourceSpec spec = twoKeyframes(a, b);
  EXPECT_FALSE(spec.stateAt(2.99).reverb);
  EXPECT_TRUE(spec.stateAt(2.99).air_absorption);
  EXPECT_TRUE(spec.stateAt(3.0).reverb);
  EXPECT_TRUE(spec.stateAt(3.0).blur);
  EXPECT_FALSE(spec.stateAt(3.0).air_absorption);
}

TEST(SceneInterpolation, ManyKeyframesInterpolateBetweenTheTwoAroundEachTime) {
  // Uneven spacing, so no search can guess an index from the time.
  SourceSpec many;
  double t = 0.0;
  for (int i = 0; i < 5000; ++i) {
    SourceState s = at(static_cast<float>((i * 37) % 360));
    s.distance_m = 1.0f + static_cast<float>(i % 7);
    many.keyframes.push_back(Keyframe{t, s});
    t += 0.001 * (1 + i % 5);
  }
  const double end = many.keyframes.back().time_s;
  for (int k = 0; k <= 20000; ++k) {
    const double time = end * k / 20000.0;
    // The pair around time, found by walking the list: the reference.
    size_t next = 1;
    while (next + 1 < many.keyframes.size() && many.keyframes[next].time_s <= time) ++next;
    const SourceState got = many.stateAt(time);
    const SourceState want =
        twoKeyframes(many.keyframes[next - 1].state, many.keyframes[next].state)
            .stateAt(1.0 + 2.0 * (time - many.keyframes[next - 1].time_s) /
                               (many.keyframes[next].time_s - many.keyframes[next - 1].time_s));
    ASSERT_NEAR(got.azimuth_deg, want.azimuth_deg, 1e-3) << "at " << time;
    ASSERT_NEAR(got.distance_m, want.distance_m, 1e-5) << "at " << time;
  }
  // On a keyframe, its own values exactly.
  for (size_t i : {size_t{1}, size_t{2500}, size_t{4998}}) {
    EXPECT_EQ(many.stateAt(many.keyframes[i].time_s).azimuth_deg, many.keyframes[i].state.azimuth_deg);
  }
}

// The listener's head between keyframes: the yaw and the roll the shorter
// way round (through 180, not through 0, from 170 to -170), the pitch
// straight; the ends held.
TEST(ListenerInterpolation, TurnsTheShorterWayRoundAndHoldsTheEnds) {
  velto::render::Scene scene;
  EXPECT_EQ(scene.listenerAt(1.0).yaw_deg, 0.0f);
  scene.listener = {{1.0, {170.0f, -20.0f, -170.0f}}, {3.0, {-170.0f, 40.0f, 150.0f}}};
  const velto::session::HeadOrientation before = scene.listenerAt(0.0), after = scene.listenerAt(9.0);
  EXPECT_EQ(before.yaw_deg, 170.0f);
  EXPECT_EQ(after.pitch_deg, 40.0f);
  const velto::session::HeadOrientation half = scene.listenerAt(2.0);
  EXPECT_NEAR(std::fabs(half.yaw_deg), 180.0f, 1e-4);
  EXPECT_NEAR(half.pitch_deg, 10.0f, 1e-4);
  EXPECT_NEAR(half.roll_deg, 170.0f, 1e-4);  // -170 to 150 through -180
  EXPECT_NEAR(scene.listenerAt(1.5).yaw_deg, 175.0f, 1e-4);
}

}  // namespace
