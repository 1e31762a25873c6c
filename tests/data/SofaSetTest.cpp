#include "data/hrir/SofaSet.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "data/hrir/PortableMath.h"
#include "support/SofaReading.h"

namespace velto::data::hrir {
namespace {

// libmysofa's own interpolation of the file's responses (at the file's
// rate, mixed sample by sample), to hold the set's choice against.
class LibmysofaInterpolation {
 public:
  explicit LibmysofaInterpolation(const char* path) {
    int error = 0;
    easy_ = static_cast<MYSOFA_EASY*>(std::calloc(1, sizeof(MYSOFA_EASY)));
    easy_->hrtf = mysofa_load(path, &error);
    if (easy_->hrtf == nullptr || mysofa_check(easy_->hrtf) != MYSOFA_OK) return;
    mysofa_tocartesian(easy_->hrtf);
    easy_->lookup = mysofa_lookup_init(easy_->hrtf);
    if (easy_->lookup != nullptr) easy_->neighborhood = mysofa_neighborhood_init(easy_->hrtf, easy_->lookup);
    easy_->fir = static_cast<float*>(std::malloc(sizeof(float) * easy_->hrtf->N * easy_->hrtf->R));
  }
  ~LibmysofaInterpolation() { mysofa_close(easy_); }
  LibmysofaInterpolation(const LibmysofaInterpolation&) = delete;
  LibmysofaInterpolation& operator=(const LibmysofaInterpolation&) = delete;

  bool ready() const { return easy_->neighborhood != nullptr && easy_->fir != nullptr; }

  void pair(double azimuth_deg, double elevation_deg, std::vector<float>& left, std::vector<float>& right) const {
    const double c = cosDeg(elevation_deg);
    left.assign(easy_->hrtf->N, 0.0f);
    right.assign(easy_->hrtf->N, 0.0f);
    float delay_left = 0.0f, delay_right = 0.0f;
    mysofa_getfilter_float(easy_, static_cast<float>(c * cosDeg(azimuth_deg)), static_cast<float>(c * sinDeg(azimuth_deg)),
                           static_cast<float>(sinDeg(elevation_deg)), left.data(), right.data(), &delay_left, &delay_right);
  }

 private:
  MYSOFA_EASY* easy_;
};

// The generator mixes the measurements libmysofa would mix, chosen by the
// set's own search; summed sample by sample with the reported weights they
// must give libmysofa's own pair.
TEST(SofaSetTest, NeighboursAndWeightsReproduceLibmysofasInterpolation) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const SofaSet set(VELTO_HRIR_SOFA_PATH);
  const LibmysofaInterpolation libmysofa(VELTO_HRIR_SOFA_PATH);
  ASSERT_TRUE(libmysofa.ready());
  struct Case {
    double azimuth, elevation;
    std::size_t neighbours;
  };
  // A measured direction; between azimuths and rings; near the top; the
  // lowest ring; a direction libmysofa must pull onto the measured sphere.
  // None is equally near two measurements (see below): (4, 33) stands for
  // (3, 33), midway between (0, 30) and (6, 30).
  const Case cases[] = {{90, 0, 1}, {95, -19, 0}, {74, -34, 0}, {4, 33, 0}, {185, 87, 0}, {301.7, -40, 0}, {17, 8.5, 0}};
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
    libmysofa.pair(c.azimuth, c.elevation, left, right);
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
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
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

// The search finds every measured direction's own measurement, and it
// alone serves the direction.
TEST(SofaSetTest, EveryMeasuredDirectionIsServedByItsOwnMeasurement) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const SofaSet set(VELTO_HRIR_SOFA_PATH);
  for (int m = 0; m < set.measurements(); ++m) {
    EXPECT_EQ(set.nearest(set.azimuthDeg(m), set.elevationDeg(m), 1.0), m);
    const auto neighbours = set.neighbours(set.azimuthDeg(m), set.elevationDeg(m));
    ASSERT_EQ(neighbours.size(), 1u) << m;
    EXPECT_EQ(neighbours[0].measurement, m);
    EXPECT_EQ(neighbours[0].weight, 1.0);
  }
}

#if VELTO_HRIR_DEFAULT_SET
// Of equally near measurements the search takes the lower index, the same
// on every machine (libmysofa's float kd-tree takes whichever its rounding
// favours, and Debian's arm64 build rounds otherwise than x86's). (3, 33)
// lies midway between (0, 30) and (6, 30) on the ring measured every 6
// degrees: the nearest is (0, 30), its neighbour along azimuth (6, 30),
// equally weighted, and along elevation (0, 40).
TEST(SofaSetTest, EquallyNearMeasurementsGoToTheLowerIndex) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const SofaSet set(VELTO_HRIR_SOFA_PATH);
  const auto neighbours = set.neighbours(3.0, 33.0);
  ASSERT_EQ(neighbours.size(), 3u);
  const double expected[][2] = {{0.0, 30.0}, {6.0, 30.0}, {0.0, 40.0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(set.azimuthDeg(neighbours[i].measurement), expected[i][0], 1e-3) << i;
    EXPECT_NEAR(set.elevationDeg(neighbours[i].measurement), expected[i][1], 1e-3) << i;
  }
  EXPECT_LT(neighbours[0].measurement, neighbours[1].measurement);
  EXPECT_NEAR(neighbours[0].weight, neighbours[1].weight, 1e-12);
  EXPECT_GT(neighbours[1].weight, neighbours[2].weight);
}
#endif

}  // namespace
}  // namespace velto::data::hrir
