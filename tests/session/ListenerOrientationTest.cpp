// The listener's head against a rotation written apart from it: the head's
// orientation as a quaternion, yaw about the vertical, then pitch about the
// turned ear axis, then roll about the nose, and the source's vector
// rotated by its conjugate.
#include "session/ListenerOrientation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace velto::session {
namespace {

struct Quaternion {
  double w, x, y, z;
};

Quaternion operator*(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// A turn by angle_deg about a unit axis, the right-handed way.
Quaternion turn(double angle_deg, double x, double y, double z) {
  const double half = angle_deg * M_PI / 360.0;
  return {std::cos(half), std::sin(half) * x, std::sin(half) * y, std::sin(half) * z};
}

// Axes x ahead, y left, z up. Yaw left is right-handed about z; pitch up
// raises the nose from x towards z, left-handed about y; roll with the right
// ear (-y) going down is right-handed about x.
std::array<double, 2> heardThroughQuaternions(double azimuth_deg, double elevation_deg, double yaw, double pitch,
                                              double roll) {
  const Quaternion head = turn(yaw, 0, 0, 1) * turn(-pitch, 0, 1, 0) * turn(roll, 1, 0, 0);
  const Quaternion inverse{head.w, -head.x, -head.y, -head.z};
  const double a = azimuth_deg * M_PI / 180.0, e = elevation_deg * M_PI / 180.0;
  const Quaternion source{0, std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
  const Quaternion heard = inverse * source * head;
  double azimuth = std::atan2(heard.y, heard.x) * 180.0 / M_PI;
  if (azimuth < 0) azimuth += 360.0;
  return {azimuth, std::asin(std::clamp(heard.z, -1.0, 1.0)) * 180.0 / M_PI};
}

double azimuthGap(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360.0 - d);
}

// The cases a head tracker's user notices first, checked by hand as well:
// tilting the head up moves a source ahead down and one behind up and
// leaves one on the left where it is; lowering the right ear raises a
// source on the right and leaves one ahead alone; with the right ear down
// by 90 degrees the source overhead is on the left.
TEST(HeadRelativeDirection, ATableOfDirectionsAgreesWithQuaternions) {
  struct Case {
    float azimuth, elevation, yaw, pitch, roll;
    float heard_azimuth, heard_elevation;  // by hand; NAN where only the quaternions say
  };
  const Case cases[] = {
      {90, 0, 0, 30, 0, 90, 0},         {180, 0, 0, 30, 0, 180, 30},      {0, 0, 0, 30, 0, 0, -30},
      {270, 0, 0, 0, 30, 270, 30},      {90, 0, 0, 0, 30, 90, -30},       {0, 0, 0, 0, 45, 0, 0},
      {0, 90, 0, 0, 90, 90, 0},         {120, 10, 30, 0, 0, 90, 10},      {0, 90, 0, 0, 0, 0, 90},
      {0, 0, 90, 0, 0, 270, 0},         {0, 0, 0, -90, 0, 0, 90},         {180, 45, 180, 45, 0, 0, 0},
      {45, 20, 30, -15, 10, NAN, NAN},  {300, -40, -60, 70, -120, NAN, NAN}, {10, 85, 170, -5, 33, NAN, NAN},
      {359.5f, -89, 0.5f, 1, 1, NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.azimuth << ", " << c.elevation << ") head " << c.yaw << " "
                                    << c.pitch << " " << c.roll);
    const HeadDirection got = headRelativeDirection(c.azimuth, c.elevation, {c.yaw, c.pitch, c.roll});
    const auto [azimuth, elevation] = heardThroughQuaternions(c.azimuth, c.elevation, c.yaw, c.pitch, c.roll);
    EXPECT_GE(got.azimuth_deg, 0.0f);
    EXPECT_LT(got.azimuth_deg, 360.0f);
    EXPECT_NEAR(got.elevation_deg, elevation, 2e-4);
    if (std::fabs(elevation) < 89.9) {
      EXPECT_LE(azimuthGap(got.azimuth_deg, azimuth), 2e-4);
    }
    if (!std::isnan(c.heard_azimuth)) {
      EXPECT_NEAR(got.elevation_deg, c.heard_elevation, 2e-4);
      if (std::fabs(c.heard_elevation) < 89.9f) {
        EXPECT_LE(azimuthGap(got.azimuth_deg, c.heard_azimuth), 2e-4);
      }
    }
  }
}

// Every direction on a 10-degree grid under head orientations across their
// ranges, the tracker's extremes included.
TEST(HeadRelativeDirection, EveryDirectionUnderEveryHeadAgreesWithQuaternions) {
  const float heads[][3] = {{0, 0, 0},      {35, 0, 0},    {0, 25, 0},      {0, 0, -40},    {-170, 60, 120},
                            {180, -90, 0},  {90, 90, 180}, {-45, -30, -180}, {12.5f, 7, 3}};
  double worst = 0.0;
  for (const auto& h : heads) {
    for (int e = -90; e <= 90; e += 10) {
      for (int a = 0; a < 360; a += 10) {
        const HeadDirection got = headRelativeDirection(static_cast<float>(a), static_cast<float>(e), {h[0], h[1], h[2]});
        const auto [azimuth, elevation] = heardThroughQuaternions(a, e, h[0], h[1], h[2]);
        worst = std::max(worst, std::fabs(got.elevation_deg - elevation));
        if (std::fabs(elevation) < 89.9) worst = std::max(worst, azimuthGap(got.azimuth_deg, azimuth));
      }
    }
  }
  EXPECT_LE(worst, 2e-4);
}

// Yaw alone is the azimuth less the yaw, wrapped exactly as before the head
// could pitch and roll (the engine then hears the same bits), and the
// elevation is clamped to the engine's range whatever the head does.
TEST(HeadRelativeDirection, YawAloneSubtractsExactlyAndElevationsAreClamped) {
  for (const float yaw : {0.0f, 30.0f, -180.0f, 179.99f}) {
    for (const float azimuth : {0.0f, 0.1f, 90.0f, 359.9f, -10.0f}) {
      const HeadDirection got = headRelativeDirection(azimuth, 12.0f, {yaw, 0.0f, 0.0f});
      EXPECT_EQ(got.azimuth_deg, relativeAzimuthDeg(azimuth, yaw));
      EXPECT_EQ(got.elevation_deg, 12.0f);
    }
  }
  EXPECT_EQ(headRelativeDirection(0.0f, 120.0f, {}).elevation_deg, 90.0f);
  EXPECT_EQ(headRelativeDirection(0.0f, -95.0f, {}).elevation_deg, -90.0f);
  const HeadDirection tilted = headRelativeDirection(180.0f, 120.0f, {0.0f, 30.0f, 0.0f});
  EXPECT_NEAR(tilted.elevation_deg, 60.0f, 2e-4);  // from overhead, as for 90
}

}  // namespace
}  // namespace velto::session
