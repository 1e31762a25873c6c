#include "session/SettingsHandOver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/SpatialAudioProcessor.h"

namespace velto::session {

namespace {

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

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

  const float gain = std::clamp(finiteOr(s.reverb_gain, before.reverb_gain), 0.0f, 1.0f);
  if (first || gain != before.reverb_gain) engine.setReverbGain(gain);

  // The source's own direction: a NaN keeps the one last used; then as the
  // head hears it.
  source_azimuth_deg_ = finiteOr(s.azimuth_deg, source_azimuth_deg_);
  source_elevation_deg_ = finiteOr(s.elevation_deg, source_elevation_deg_);
  const HeadOrientation head{finiteOr(s.listener_yaw_deg, 0.0f), finiteOr(s.listener_pitch_deg, 0.0f),
                             finiteOr(s.listener_roll_deg, 0.0f)};
  const HeadDirection heard = headRelativeDirection(source_azimuth_deg_, source_elevation_deg_, head);
  const float azimuth = heard.azimuth_deg;
  const float elevation = heard.elevation_deg;
  if (first || azimuth != before.azimuth_deg || elevation != before.elevation_deg)
    engine.setPosition(azimuth, elevation);

  last_ = s;
  last_.distance_m = distance;
  last_.mask_angle_deg = mask;
  last_.reverb_gain = gain;
  last_.azimuth_deg = azimuth;
  last_.elevation_deg = elevation;
}

}  // namespace velto::session
