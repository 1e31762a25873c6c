#include "session/SettingsHandOver.h"

#include <cmath>
#include <limits>

namespace velto::session {

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

float relativeAzimuthDeg(float azimuth_deg, float listener_yaw_deg) {
  if (!std::isfinite(azimuth_deg) || !std::isfinite(listener_yaw_deg)) return std::numeric_limits<float>::quiet_NaN();
  // Both floats fit a double's mantissa with room to spare, so the
  // difference is exact, and so is fmod; only the final rounding remains.
  double wrapped = std::fmod(static_cast<double>(azimuth_deg) - listener_yaw_deg, 360.0);
  if (wrapped < 0.0) wrapped += 360.0;
  const auto azimuth = static_cast<float>(wrapped);
  // A value just below 360 (or a tiny negative one) can round up to 360.
  return azimuth >= 360.0f ? 0.0f : azimuth;
}

}  // namespace velto::session
