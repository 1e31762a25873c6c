#pragma once

namespace velto::session {

// One talker's settings as a front end holds them: a plug-in's control
// ports, a page's sliders, a media element's properties. Values outside the
// engine's domain are brought into it when they are applied, never refused:
// a host's automation may overshoot a range.
//
// A member that a front end offers is a control: its row in Controls.h
// gives its default, range and names, and the constructor takes the default
// from there.
struct SourceSettings {
  float azimuth_deg{};  // 0 ahead, 90 left, 180 behind, 270 right
  float elevation_deg{};
  float distance_m{};
  float mask_angle_deg{};  // 180: flat
  float reverb_gain{};
  // The listener's head, as a head tracker reports it (ListenerOrientation.h):
  // every source's direction is turned by it before the engine hears it.
  float listener_yaw_deg{};    // turned to the left
  float listener_pitch_deg{};  // tilted up
  float listener_roll_deg{};   // the right ear lowered
  bool reverb{};
  bool blur{};
  bool air_absorption{};

  constexpr SourceSettings();
};

}  // namespace velto::session

// The constructor: every control at its row's default.
#include "session/Controls.h"
