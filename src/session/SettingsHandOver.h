#pragma once

#include "session/ListenerOrientation.h"
#include "session/SourceSettings.h"

namespace velto {
class SpatialAudioProcessor;
}

namespace velto::session {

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
  // (the engine's default before the first block), and a NaN head angle is
  // 0; the source's direction (its elevation clamped to [-90, 90]) is
  // turned as the listener's head hears it (headRelativeDirection), the
  // reverb gain clamped to [0, 1].
  void apply(const SourceSettings& settings, SpatialAudioProcessor& engine);

 private:
  bool sent_ = false;
  SourceSettings last_;  // as sent: in the engine's domain, azimuth and elevation relative
  float source_azimuth_deg_ = 0.0f;  // the source's own direction last used
  float source_elevation_deg_ = 0.0f;
};

}  // namespace velto::session
