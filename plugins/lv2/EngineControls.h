#pragma once

#include "SpatialSettings.h"

namespace velto {
class SpatialAudioProcessor;
}

namespace velto::lv2 {

// Hands a talker's settings to the engine once per engine block, and only
// what changed since the block before: a host may move a control on every one
// of its own calls, several times within 10 ms, and each new direction would
// otherwise start a crossfade from a response that was never heard.
class EngineControls {
 public:
  // processor: not owned; outlives this object.
  explicit EngineControls(SpatialAudioProcessor* processor) : processor_(processor) {}

  // Called just before each engine block. Out-of-range values are brought
  // into the engine's domain (azimuth wrapped into [0, 360), elevation
  // clamped to [-90, 90]) rather than refused, since a host's automation may
  // overshoot a port's range.
  void apply(const SpatialSettings& settings);

  // The azimuth the engine is given for a source and a listener's yaw.
  static float relativeAzimuth(float azimuth_deg, float listener_yaw_deg);

 private:
  SpatialAudioProcessor* processor_;
  bool sent_ = false;
  float azimuth_deg_ = 0.0f;
  float elevation_deg_ = 0.0f;
  float distance_m_ = 0.0f;
  float mask_angle_deg_ = 0.0f;
  float reverb_gain_ = 0.0f;
  bool reverb_ = false;
  bool blur_ = false;
  bool air_absorption_ = false;
};

}  // namespace velto::lv2
