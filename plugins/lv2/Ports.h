#pragma once

#include <cstdint>

namespace velto::lv2 {

// Port indices, as numbered in velto-spatial.ttl.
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
  // After the latency port: the ports before keep the indices hosts saved.
  kPortListenerPitch = 13,
  kPortListenerRoll = 14,
  kPortCount = 15
};

inline constexpr const char* kPluginUri = "urn:velto:lv2:spatial";

}  // namespace velto::lv2
