#include "SpatialPlugin.h"

#include <algorithm>

#include "dsp/DenormalGuard.h"

namespace velto::lv2 {

namespace {

// The blur switch is a control port a host may flip from its audio thread,
// so its stage exists from the start.
std::unique_ptr<session::HostSession> makeSession(double rate_hz) {
  return std::make_unique<session::HostSession>(rate_hz, session::BlurStage::kBuilt);
}

}  // namespace

SpatialPlugin::SpatialPlugin(double rate_hz) : rate_hz_(rate_hz), session_(makeSession(rate_hz)) {}

SpatialPlugin::~SpatialPlugin() = default;

void SpatialPlugin::connectPort(uint32_t port, void* data) {
  switch (port) {
    case kPortInput: in_ = static_cast<const float*>(data); break;
    case kPortLeft: left_ = static_cast<float*>(data); break;
    case kPortRight: right_ = static_cast<float*>(data); break;
    case kPortLatency: latency_ = static_cast<float*>(data); break;
    default:
      if (port < kPortCount) controls_in_[port] = static_cast<const float*>(data);
      break;
  }
}

// A complete new session before the old one goes, so that a failure leaves
// the instance as it was.
void SpatialPlugin::activate() {
  if (!ran_) return;
  session_ = makeSession(rate_hz_);
  ran_ = false;
}

void SpatialPlugin::readControls(session::SourceSettings& s) const {
  const auto value = [this](Port port, float fallback) {
    return controls_in_[port] != nullptr ? *controls_in_[port] : fallback;
  };
  const session::SourceSettings defaults;
  s.azimuth_deg = value(kPortAzimuth, defaults.azimuth_deg);
  s.elevation_deg = value(kPortElevation, defaults.elevation_deg);
  s.distance_m = value(kPortDistance, defaults.distance_m);
  s.mask_angle_deg = value(kPortMaskAngle, defaults.mask_angle_deg);
  s.reverb_gain = value(kPortReverbGain, defaults.reverb_gain);
  s.listener_yaw_deg = value(kPortListenerYaw, defaults.listener_yaw_deg);
  s.listener_pitch_deg = value(kPortListenerPitch, defaults.listener_pitch_deg);
  s.listener_roll_deg = value(kPortListenerRoll, defaults.listener_roll_deg);
  // Toggles: anything above one half is on.
  s.reverb = value(kPortReverb, 0.0f) > 0.5f;
  s.blur = value(kPortBlur, 0.0f) > 0.5f;
  s.air_absorption = value(kPortAirAbsorption, 1.0f) > 0.5f;
}

void SpatialPlugin::run(uint32_t frames) {
  const DenormalGuard denormal_guard;
  ran_ = true;
  if (latency_ != nullptr) *latency_ = static_cast<float>(latencyFrames());
  if (in_ == nullptr || left_ == nullptr || right_ == nullptr) return;
  // Read once per call: within a call the ports do not change, and every
  // engine block of the call hears the same settings.
  readControls(session_->settings());
  for (uint32_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<uint32_t>(frames - done, kMaxCallFrames));
    session_->process(in_ + done, left_ + done, right_ + done, n);
    done += static_cast<uint32_t>(n);
  }
}

}  // namespace velto::lv2
