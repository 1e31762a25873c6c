#include "SpatialPlugin.h"

#include <algorithm>
#include <utility>

#include "dsp/DenormalGuard.h"
#include "dsp/SanitizeInput.h"
#include "engine/SpatialAudioProcessor.h"

namespace velto::lv2 {

bool SpatialPlugin::supportsRate(double rate_hz) {
  return rate_hz == 44100.0 || rate_hz == 48000.0 || rate_hz == 96000.0;
}

SpatialPlugin::SpatialPlugin(double rate_hz) : rate_hz_(rate_hz) { build(); }

SpatialPlugin::~SpatialPlugin() = default;

// Builds a complete new set before giving up the old one, so that a failure
// leaves the instance as it was.
void SpatialPlugin::build() {
  auto processor = std::make_unique<SpatialAudioProcessor>();
  // The engine builds its blur stage on the first switch-on; a host may flip
  // that switch from the audio thread, so it is built here.
  processor->setFlag(SpatialAudioProcessor::kBlurFlag, true);
  processor->setFlag(SpatialAudioProcessor::kBlurFlag, false);
  auto controls = std::make_unique<EngineControls>(processor.get());
  auto blocks = std::make_unique<BlockAdapter>(processor.get(), controls.get());
  std::unique_ptr<RateAdapter> rate;
  if (rate_hz_ != static_cast<double>(kEngineRateHz)) rate = std::make_unique<RateAdapter>(rate_hz_, blocks.get());
  rate_ = std::move(rate);
  blocks_ = std::move(blocks);
  controls_ = std::move(controls);
  processor_ = std::move(processor);
  ran_ = false;
}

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

void SpatialPlugin::activate() {
  if (ran_) build();
}

int32_t SpatialPlugin::latencyFrames() const {
  return rate_ ? rate_->latencyFrames() : BlockAdapter::kDelayFrames;
}

SpatialSettings SpatialPlugin::readControls() const {
  SpatialSettings s;
  const auto value = [this](Port port, float fallback) {
    return controls_in_[port] != nullptr ? *controls_in_[port] : fallback;
  };
  s.azimuth_deg = value(kPortAzimuth, s.azimuth_deg);
  s.elevation_deg = value(kPortElevation, s.elevation_deg);
  s.distance_m = value(kPortDistance, s.distance_m);
  s.mask_angle_deg = value(kPortMaskAngle, s.mask_angle_deg);
  s.reverb_gain = value(kPortReverbGain, s.reverb_gain);
  s.listener_yaw_deg = value(kPortListenerYaw, s.listener_yaw_deg);
  // Toggles: anything above one half is on.
  s.reverb = value(kPortReverb, 0.0f) > 0.5f;
  s.blur = value(kPortBlur, 0.0f) > 0.5f;
  s.air_absorption = value(kPortAirAbsorption, 1.0f) > 0.5f;
  return s;
}

void SpatialPlugin::run(uint32_t frames) {
  const DenormalGuard denormal_guard;
  ran_ = true;
  if (latency_ != nullptr) *latency_ = static_cast<float>(latencyFrames());
  if (in_ == nullptr || left_ == nullptr || right_ == nullptr) return;
  // Read once per call: within a call the ports do not change, and every
  // engine block of the call hears the same settings.
  const SpatialSettings settings = readControls();
  for (uint32_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<uint32_t>(frames - done, kMaxCallFrames));
    if (rate_) {
      // Sanitised before the resampler, not only in the engine: a NaN there
      // would ring in its history for good. The copy also lets the host hand
      // the same buffer for input and output.
      sanitizeInput(in_ + done, input_.get(), n);
      rate_->process(input_.get(), left_ + done, right_ + done, n, settings);
    } else {
      // The block adapter reads each frame before it writes there, and the
      // engine sanitises its own copy.
      blocks_->process(in_ + done, left_ + done, right_ + done, n, settings);
    }
    done += static_cast<uint32_t>(n);
  }
}

}  // namespace velto::lv2
