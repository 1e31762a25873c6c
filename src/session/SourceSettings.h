#pragma once

namespace velto::session {

// One talker's settings as a front end holds them: a plug-in's control
// ports, a page's sliders, a media element's properties. Values outside the
// engine's domain are brought into it when they are applied, never refused:
// a host's automation may overshoot a range.
struct SourceSettings {
  float azimuth_deg = 0.0f;  // 0 ahead, 90 left, 180 behind, 270 right
  float elevation_deg = 0.0f;
  float distance_m = 1.0f;
  float mask_angle_deg = 180.0f;  // 180: flat
  float reverb_gain = 1.0f;
  // The listener's head, as a head tracker reports it (ListenerOrientation.h):
  // every source's direction is turned by it before the engine hears it.
  float listener_yaw_deg = 0.0f;    // turned to the left
  float listener_pitch_deg = 0.0f;  // tilted up
  float listener_roll_deg = 0.0f;   // the right ear lowered
  bool reverb = false;
  bool blur = false;
  bool air_absorption = true;
};

}  // namespace velto::session
