#include "session/SourceSession.h"

#include <algorithm>

#include "dsp/SanitizeInput.h"

namespace velto::session {

SourceSession::SourceSession(BlurStage blur) {
  if (blur == BlurStage::kBuilt) engine_.prepareBlur();
}

void SourceSession::process(const float* in, float* left, float* right, int32_t frames) {
  int32_t done = 0;
  while (done < frames) {
    const int32_t n = std::min(frames - done, kBlockFrames - fill_);
    std::copy_n(in + done, n, input_.data() + fill_);
    std::copy_n(left_.data() + fill_, n, left + done);
    std::copy_n(right_.data() + fill_, n, right + done);
    fill_ += n;
    done += n;
    if (fill_ == kBlockFrames) renderBlock();
  }
}

void SourceSession::sendReverbTo(float* bus) {
  reverb_bus_ = bus;
  engine_.setReverbSent(bus != nullptr);
}

void SourceSession::reset() {
  fill_ = 0;
  input_.fill(0.0f);
  left_.fill(0.0f);
  right_.fill(0.0f);
  restart_pending_ = true;
}

void SourceSession::renderBlock() {
  hand_over_.apply(settings_, engine_);
  // After the settings: the engine's restart replays them as a new engine
  // hears them (a direction then fades in from the frontal record, not from
  // the direction before).
  if (restart_pending_) {
    engine_.reset();
    restart_pending_ = false;
  }
  engine_.process(input_.data(), left_.data(), right_.data(), kBlockFrames);
  if (reverb_bus_ != nullptr) {
    if (const float gain = engine_.reverbSendGain(); gain > 0.0f) {
      std::array<float, kBlockFrames> clean;
      sanitizeInput(input_.data(), clean.data(), kBlockFrames);
      for (int32_t i = 0; i < kBlockFrames; ++i) reverb_bus_[i] += clean[static_cast<size_t>(i)] * gain;
    }
  }
  fill_ = 0;
}

}  // namespace velto::session
