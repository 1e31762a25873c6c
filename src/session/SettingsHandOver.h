#pragma once

#include <algorithm>
#include <cstdint>

#include "session/Controls.h"
#include "session/ListenerOrientation.h"
#include "session/SourceSettings.h"

namespace velto::session {

// value where it is finite, fallback otherwise.
float finiteOr(float value, float fallback);

// Hands a talker's settings to the engine once per engine block, and only
// what changed since the block before: a front end may move a control on
// every one of its own calls, several times within 10 ms, and each new
// direction would otherwise start a crossfade from a response that was never
// heard. The distance is the exception: while the reverb sounds it goes every
// block, since the reverb's gain takes one smoothing step per distance sent
// (a still source at 10 m reaches its reverb level only that way).
//
// The engine is anything with the engine's setters, setFlag(int32_t id,
// bool on), setDistance, setMaskAngle, setReverbGain (float) and
// setPosition(float azimuth, float elevation): the engine itself, or a host
// of the module that sends each as a command (velto-render).
class SettingsHandOver {
 public:
  // Called just before each engine block. A NaN keeps the value last sent
  // (the engine's default before the first block), and a NaN head angle is
  // 0; the source's direction (its elevation clamped to [-90, 90]) is
  // turned as the listener's head hears it (headRelativeDirection), the
  // reverb gain clamped to [0, 1]. The switches go first, in the table's
  // order.
  template <class Engine>
  void apply(const SourceSettings& settings, Engine& engine);

 private:
  bool sent_ = false;
  SourceSettings last_;  // as sent: in the engine's domain, azimuth and elevation relative
  float source_azimuth_deg_ = 0.0f;  // the source's own direction last used
  float source_elevation_deg_ = 0.0f;
};

template <class Engine>
void SettingsHandOver::apply(const SourceSettings& s, Engine& engine) {
  const bool first = !sent_;
  const SourceSettings defaults;
  const SourceSettings& before = first ? defaults : last_;
  sent_ = true;

  for (const Control& c : kControls) {
    if (c.isToggle() && (first || s.*c.toggle != before.*c.toggle)) engine.setFlag(c.flag, s.*c.toggle);
  }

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
