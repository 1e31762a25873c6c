#pragma once

#include <cstdint>
#include <string_view>

#include "session/Controls.h"

namespace velto::lv2 {

// Port indices, as numbered in velto-spatial.ttl: the audio ports and the
// latency port here, each control's its row's (session/Controls.h). The
// stereo variant has every port of the mono one, its input 0 as the left
// channel, and the right channel after them all.
enum Port : uint32_t {
  kPortInput = 0,
  kPortLeft = 1,
  kPortRight = 2,
  kPortLatency = 12,
};

// The control port of the row named name.
consteval uint32_t controlPort(std::string_view name) { return session::control(name).lv2_port; }

inline constexpr uint32_t kPortAzimuth = controlPort("azimuth");
inline constexpr uint32_t kPortElevation = controlPort("elevation");
inline constexpr uint32_t kPortDistance = controlPort("distance");
inline constexpr uint32_t kPortMaskAngle = controlPort("mask_angle");
inline constexpr uint32_t kPortReverbGain = controlPort("reverb_gain");
inline constexpr uint32_t kPortReverb = controlPort("reverb");
inline constexpr uint32_t kPortBlur = controlPort("blur");
inline constexpr uint32_t kPortAirAbsorption = controlPort("air_absorption");
inline constexpr uint32_t kPortListenerYaw = controlPort("listener_yaw");
inline constexpr uint32_t kPortListenerPitch = controlPort("listener_pitch");
inline constexpr uint32_t kPortListenerRoll = controlPort("listener_roll");

// One past the highest index.
consteval uint32_t portCount() {
  uint32_t count = kPortLatency + 1;
  for (const session::Control& c : session::kControls)
    if (c.lv2_symbol != nullptr && c.lv2_port >= count) count = c.lv2_port + 1;
  return count;
}
inline constexpr uint32_t kPortCount = portCount();

// Every index below kPortCount is a port, and only one: the description
// may not leave a hole a host would refuse.
consteval bool portsAreContiguous() {
  for (uint32_t p = 0; p < kPortCount; ++p) {
    int uses = p <= kPortRight || p == kPortLatency ? 1 : 0;
    for (const session::Control& c : session::kControls) uses += c.lv2_symbol != nullptr && c.lv2_port == p;
    if (uses != 1) return false;
  }
  return true;
}
static_assert(portsAreContiguous(), "a control's lv2_port leaves a hole or takes an index another port has");

// The stereo variant's right channel, after every port of the mono one.
inline constexpr uint32_t kPortInputRight = kPortCount;
inline constexpr uint32_t kStereoPortCount = kPortCount + 1;

// What the talker's input is: one channel, or a stereo track's two summed
// to mono (their mean, x 0.5 each).
enum class Input { kMono, kStereo };

// The HRTF file parameter's two atom ports, the patch messages in and the
// plug-in's answers out: after every other port of a variant, so that the
// indices published before them stay.
constexpr uint32_t patchInPort(Input input) { return input == Input::kStereo ? kStereoPortCount : kPortCount; }
constexpr uint32_t patchOutPort(Input input) { return patchInPort(input) + 1; }

// The parameter's property, writable through patch:Set and saved in the state.
inline constexpr const char* kHrtfPropertyUri = "urn:velto:lv2:spatial#hrtf";

inline constexpr const char* kPluginUri = "urn:velto:lv2:spatial";
inline constexpr const char* kStereoPluginUri = "urn:velto:lv2:spatial-stereo";

}  // namespace velto::lv2
