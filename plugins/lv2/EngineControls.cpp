#include "EngineControls.h"

#include <algorithm>
#include <cmath>

#include "engine/SpatialAudioProcessor.h"

namespace velto::lv2 {

namespace {

// A port holding NaN leaves the previous value in place.
float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

float EngineControls::relativeAzimuth(float azimuth_deg, float listener_yaw_deg) {
  float azimuth = std::fmod(azimuth_deg - listener_yaw_deg, 360.0f);
  if (azimuth < 0.0f) azimuth += 360.0f;
  // fmod of a value just below zero can round up to exactly 360.
  return azimuth >= 360.0f ? 0.0f : azimuth;
}

void EngineControls::apply(const SpatialSettings& s) {
  const bool first = !sent_;
  sent_ = true;

  if (first || s.reverb != reverb_) processor_->setFlag(SpatialAudioProcessor::kReverbFlag, s.reverb);
  if (first || s.blur != blur_) processor_->setFlag(SpatialAudioProcessor::kBlurFlag, s.blur);
  if (first || s.air_absorption != air_absorption_)
    processor_->setFlag(SpatialAudioProcessor::kAirAbsorbFlag, s.air_absorption);
  reverb_ = s.reverb;
  blur_ = s.blur;
  air_absorption_ = s.air_absorption;

  // The reverb's gain follows the distance one step per distance it is sent,
  // so while the reverb sounds the distance goes every block (a still source
  // at 10 m reaches its reverb level only that way).
  const float distance = finiteOr(s.distance_m, first ? 1.0f : distance_m_);
  if (first || distance != distance_m_ || reverb_) processor_->setDistance(distance);
  distance_m_ = distance;

  const float mask = finiteOr(s.mask_angle_deg, first ? 180.0f : mask_angle_deg_);
  if (first || mask != mask_angle_deg_) processor_->setMaskAngle(mask);
  mask_angle_deg_ = mask;

  const float gain = std::clamp(finiteOr(s.reverb_gain, first ? 1.0f : reverb_gain_), 0.0f, 1.0f);
  if (first || gain != reverb_gain_) processor_->setReverbGain(gain);
  reverb_gain_ = gain;

  const float azimuth = finiteOr(relativeAzimuth(s.azimuth_deg, finiteOr(s.listener_yaw_deg, 0.0f)),
                                 first ? 0.0f : azimuth_deg_);
  const float elevation = std::clamp(finiteOr(s.elevation_deg, first ? 0.0f : elevation_deg_), -90.0f, 90.0f);
  if (first || azimuth != azimuth_deg_ || elevation != elevation_deg_) processor_->setPosition(azimuth, elevation);
  azimuth_deg_ = azimuth;
  elevation_deg_ = elevation;
}

}  // namespace velto::lv2
