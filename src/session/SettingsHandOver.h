#pragma once

#include "session/SourceSettings.h"

namespace velto {
class SpatialAudioProcessor;
}

namespace velto::session {

// The azimuth the engine is given for a source and a listener's yaw, in
// [0, 360): the difference and its wrap in double precision, where both are
// exact, rounded once. Non-finite input gives NaN.
float relativeAzimuthDeg(float azimuth_deg, float listener_yaw_deg);

// Hands a talker's settings to the engine once per engine block, and only
// what changed since the block before: a front end may move a control on
// every one of its own calls, several times within 10 ms, and each new
// direction would otherwise start a crossfade from a response that was never
// heard. The distance is the exception: while the reverb sounds it goes every
// block, since the reverb's gain takes one smoothing step per distance sent
// (a still source at 10 m reaches its reverb level only that way).
class SettingsHandOver {
 public:
  // Called just before each engine block. A NaN keeps the value last sent
  // (the engine's default before the first block); the azimuth is taken
  // relative to the listener's yaw and wrapped into [0, 360), the elevation
  // relative to the pitch and clamped to [-90, 90], the reverb gain clamped
  // to [0, 1].
  void apply(const SourceSettings& settings, SpatialAudioProcessor& engine);

 private:
  bool sent_ = false;
  SourceSettings last_;  // as sent: in the engine's domain, azimuth and elevation relative
};

}  // namespace velto::session
