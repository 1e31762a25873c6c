#include "data/generators/SofaSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velto::data::generators {
namespace {

// The generator mixes the measurements libmysofa would mix; summed sample by
// sample with the reported weights they must give libmysofa's own pair.
TEST(SofaSetTest, NeighboursAndWeightsReproduceLibmysofasInterpolation) {
  const SofaSet set(VELTO_HRIR_SOFA_PATH);
  struct Case {
    double azimuth, elevation;
    std::size_t neighbours;
  };
  // A measured direction; between azimuths and rings; near the top; the
  // lowest ring; a direction libmysofa must pull onto the measured sphere.
  const Case cases[] = {{90, 0, 1}, {95, -19, 0}, {74, -34, 0}, {3, 33, 0}, {185, 87, 0}, {301.7, -40, 0}, {17, 8.5, 0}};
  std::vector<float> left, right;
  for (const Case& c : cases) {
    const auto neighbours = set.neighbours(c.azimuth, c.elevation);
    if (c.neighbours != 0) {
      EXPECT_EQ(neighbours.size(), c.neighbours) << c.azimuth << ", " << c.elevation;
    }
    EXPECT_GE(neighbours.size(), 1u);
    EXPECT_LE(neighbours.size(), 4u);
    double weights = 0.0;
    for (const auto& n : neighbours) weights += n.weight;
    EXPECT_NEAR(weights, 1.0, 1e-12);
    set.interpolatedPair(c.azimuth, c.elevation, left, right);
    double peak = 0.0, worst = 0.0;
    for (int i = 0; i < set.fileLength(); ++i) {
      double l = 0.0, r = 0.0;
      for (const auto& n : neighbours) {
        l += n.weight * set.fileLeft(n.measurement)[i];
        r += n.weight * set.fileRight(n.measurement)[i];
      }
      peak = std::max({peak, std::fabs(static_cast<double>(left[i])), std::fabs(static_cast<double>(right[i]))});
      worst = std::max({worst, std::fabs(l - left[i]), std::fabs(r - right[i])});
    }
    EXPECT_LT(worst, 1e-5 * peak) << c.azimuth << ", " << c.elevation;
  }
}

// The measured directions as the generator's rings expect them: 710 of the
// KEMAR set, from -40 to 90 degrees, azimuths in [0, 360).
TEST(SofaSetTest, MeasuredDirectionsAreSpherical) {
  const SofaSet set(VELTO_HRIR_SOFA_PATH);
  ASSERT_GT(set.measurements(), 0);
  double lowest = 90.0, highest = -90.0;
  for (int m = 0; m < set.measurements(); ++m) {
    EXPECT_GE(set.azimuthDeg(m), 0.0);
    EXPECT_LT(set.azimuthDeg(m), 360.0);
    lowest = std::min(lowest, set.elevationDeg(m));
    highest = std::max(highest, set.elevationDeg(m));
  }
#if VELTO_HRIR_DEFAULT_SET
  EXPECT_EQ(set.measurements(), 710);
  EXPECT_NEAR(lowest, -40.0, 1e-3);
  EXPECT_NEAR(highest, 90.0, 1e-3);
  // (90, 0) is measured: libmysofa uses it alone.
  const auto at_left = set.neighbours(90.0, 0.0);
  ASSERT_EQ(at_left.size(), 1u);
  EXPECT_NEAR(set.azimuthDeg(at_left[0].measurement), 90.0, 1e-3);
  EXPECT_NEAR(set.elevationDeg(at_left[0].measurement), 0.0, 1e-3);
#endif
}

}  // namespace
}  // namespace velto::data::generators
