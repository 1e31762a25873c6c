#pragma once

#include <cstdint>

#include "dsp/AudioBlock.h"

namespace velto::lv2 {

// The engine's 48 kHz block, the only length its process() accepts.
inline constexpr int32_t kEngineBlockFrames = kBlockFrames;
inline constexpr int32_t kEngineRateHz = kSampleRate;
// Direct path through the engine: the mask's one-block frame (480) plus the
// convolvers' partition delay (96).
inline constexpr int32_t kEngineLatencyFrames = 576;

// One talker's settings as the host's control ports hold them.
struct SpatialSettings {
  float azimuth_deg = 0.0f;  // 0 ahead, 90 left, 180 behind, 270 right
  float elevation_deg = 0.0f;
  float distance_m = 1.0f;
  float mask_angle_deg = 180.0f;
  float reverb_gain = 1.0f;
  float listener_yaw_deg = 0.0f;  // the head's turn to the left, subtracted from the azimuth
  bool reverb = false;
  bool blur = false;
  bool air_absorption = true;
};

}  // namespace velto::lv2
