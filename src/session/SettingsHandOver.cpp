/*
 * Turns a talker's settings into setter calls on the engine, leaving out those whose value has not
 * changed. Each number is first made finite, wrapped or clamped, then compared with the value sent
 * before, and finally stored in that form for the next block.
 */
#include "session/SettingsHandOver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/SpatialAudioProcessor.h"

namespace velto::session {

namespace {

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

float relativeAzimuthDeg(float azimuth_deg, float listener_yaw_deg) {
  if (!std::isfinite(azimuth_deg) || !std::isfinite(listener_yaw_deg)) return std::numeric_limits<float>::quiet_NaN();
  // Both floats fit a double's mantissa with room to spare, so the
  // difference is exact, and so is fmod; only the final rounding remains.
  double wrapped = std::fmod(static_cast<double>(azimuth_deg) - listener_yaw_deg, 360.0);
  // fmod keeps the sign of its first argument: azimuth 10 with yaw 30 gives -20, which becomes
  // 340.
  if (wrapped < 0.0) wrapped += 360.0;
  const auto azimuth = static_cast<float>(wrapped);
  // A value just below 360 (or a tiny negative one) can round up to 360.
  return azimuth >= 360.0f ? 0.0f : azimuth;
}

void SettingsHandOver::apply(const SourceSettings& s, SpatialAudioProcessor& engine) {
  const bool first = !sent_;
  const SourceSettings defaults;
  const SourceSettings& before = first ? defaults : last_;
  sent_ = true;

  if (first || s.reverb != before.reverb) engine.setFlag(SpatialAudioProcessor::kReverbFlag, s.reverb);
  if (first || s.blur != before.blur) engine.setFlag(SpatialAudioProcessor::kBlurFlag, s.blur);
  if (first || s.air_absorption != before.air_absorption)
    engine.setFlag(SpatialAudioProcessor::kAirAbsorbFlag, s.air_absorption);

  const float distance = finiteOr(s.distance_m, before.distance_m);
  if (first || distance != before.distance_m || s.reverb) engine.setDistance(distance);

  const float mask = finiteOr(s.mask_angle_deg, before.mask_angle_deg);
  if (first || mask != before.mask_angle_deg) engine.setMaskAngle(mask);

  // Clamping comes before the comparison, so a control moving from 1.5 to 1.7 sends nothing: both
  // are 1.
  const float gain = std::clamp(finiteOr(s.reverb_gain, before.reverb_gain), 0.0f, 1.0f);
  if (first || gain != before.reverb_gain) engine.setReverbGain(gain);

  // A non-finite yaw counts as 0, while a non-finite azimuth comes back as NaN and falls back to
  // the azimuth last sent.
  const float azimuth = finiteOr(relativeAzimuthDeg(s.azimuth_deg, finiteOr(s.listener_yaw_deg, 0.0f)),
                                 before.azimuth_deg);
  const float elevation =
      std::clamp(finiteOr(s.elevation_deg - finiteOr(s.listener_pitch_deg, 0.0f), before.elevation_deg), -90.0f,
                 90.0f);
  if (first || azimuth != before.azimuth_deg || elevation != before.elevation_deg)
    engine.setPosition(azimuth, elevation);

  // before may refer to last_, so last_ is overwritten only after the final comparison; the raw
  // numbers copied here are then replaced by those sent.
  last_ = s;
  last_.distance_m = distance;
  last_.mask_angle_deg = mask;
  last_.reverb_gain = gain;
  last_.azimuth_deg = azimuth;
  last_.elevation_deg = elevation;
}

}  // namespace velto::session
