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
  float listener_yaw_deg{};          // the head's turn to the left, subtracted from the azimuth
  float listener_pitch_deg = 0.0f;   // the head's tilt upwards, subtracted from the elevation (no front end offers it)
  bool reverb{};
  bool blur{};
  bool air_absorption{};

  constexpr SourceSettings();
};

}  // namespace velto::session

// The constructor: every control at its row's default.
#include "session/Controls.h"
