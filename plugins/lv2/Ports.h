#pragma once

#include <cstdint>

namespace velto::lv2 {

// Port indices, as numbered in velto-spatial.ttl. The stereo variant has
// every port of the mono one, its input 0 as the left channel, and the right
// channel after them all.
enum Port : uint32_t {
  kPortInput = 0,
  kPortLeft = 1,
  kPortRight = 2,
  kPortAzimuth = 3,
  kPortElevation = 4,
  kPortDistance = 5,
  kPortMaskAngle = 6,
  kPortReverbGain = 7,
  kPortReverb = 8,
  kPortBlur = 9,
  kPortAirAbsorption = 10,
  kPortListenerYaw = 11,
  kPortLatency = 12,
  kPortCount = 13,  // the mono variant's
  kPortInputRight = 13,
  kStereoPortCount = 14
};

// What the talker's input is: one channel, or a stereo track's two summed
// to mono (their mean, x 0.5 each).
enum class Input { kMono, kStereo };

inline constexpr const char* kPluginUri = "urn:velto:lv2:spatial";
inline constexpr const char* kStereoPluginUri = "urn:velto:lv2:spatial-stereo";

}  // namespace velto::lv2
