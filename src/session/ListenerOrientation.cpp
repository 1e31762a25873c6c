#include "session/ListenerOrientation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velto::session {

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// Into [0, 360), where a value just below 360 (or a tiny negative one)
// would round up to 360.
float wrappedAzimuth(double degrees) {
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped < 0.0) wrapped += 360.0;
  const auto azimuth = static_cast<float>(wrapped);
  return azimuth >= 360.0f ? 0.0f : azimuth;
}

}  // namespace

float relativeAzimuthDeg(float azimuth_deg, float listener_yaw_deg) {
  if (!std::isfinite(azimuth_deg) || !std::isfinite(listener_yaw_deg)) return std::numeric_limits<float>::quiet_NaN();
  // Both floats fit a double's mantissa with room to spare, so the
  // difference is exact, and so is fmod; only the final rounding remains.
  return wrappedAzimuth(static_cast<double>(azimuth_deg) - listener_yaw_deg);
}

// Axes: x ahead, y to the left, z up. The head's orientation is
// Rz(yaw) Ry(-pitch) Rx(roll) (a tilt up turns the nose from x towards z,
// against the right-handed sense about y; a positive roll turns the left ear
// up, the right one down); the source in the head's frame is its transpose
// applied to the source's vector: Rx(-roll) Ry(pitch) Rz(-yaw).
HeadDirection headRelativeDirection(float azimuth_deg, float elevation_deg, const HeadOrientation& head) {
  const float elevation = std::clamp(elevation_deg, -90.0f, 90.0f);
  if (head.pitch_deg == 0.0f && head.roll_deg == 0.0f) {
    return {relativeAzimuthDeg(azimuth_deg, head.yaw_deg), elevation};
  }
  const double azimuth = (static_cast<double>(azimuth_deg) - head.yaw_deg) * kRadiansPerDegree;
  const double up = elevation * kRadiansPerDegree;
  // Rz(-yaw) applied: the azimuth less the yaw.
  double x = std::cos(up) * std::cos(azimuth);
  double y = std::cos(up) * std::sin(azimuth);
  double z = std::sin(up);
  // Ry(pitch): x' = cos x + sin z, z' = -sin x + cos z.
  const double pitch = head.pitch_deg * kRadiansPerDegree;
  const double x1 = std::cos(pitch) * x + std::sin(pitch) * z;
  z = -std::sin(pitch) * x + std::cos(pitch) * z;
  x = x1;
  // Rx(-roll): y' = cos y + sin z, z' = -sin y + cos z.
  const double roll = head.roll_deg * kRadiansPerDegree;
  const double y1 = std::cos(roll) * y + std::sin(roll) * z;
  z = -std::sin(roll) * y + std::cos(roll) * z;
  y = y1;
  const double horizontal = std::hypot(x, y);
  const double heard_up = std::atan2(z, horizontal) / kRadiansPerDegree;
  // At a pole the azimuth means nothing; a rounding residue would pick one.
  const double heard_azimuth = horizontal < 1e-12 ? 0.0 : std::atan2(y, x) / kRadiansPerDegree;
  return {wrappedAzimuth(heard_azimuth), std::clamp(static_cast<float>(heard_up), -90.0f, 90.0f)};
}

}  // namespace velto::session
