/*
 * Cuts calls of varying length into engine blocks, one fill position serving the input block and
 * both output blocks. The buffered and the direct entry both end in render(), which hands over the
 * settings, carries out a pending restart and then runs the engine. A reset only clears the
 * buffers and leaves a mark for that step.
 */
#include "session/SourceSession.h"

#include <algorithm>
#include <utility>

#include "dsp/DenormalGuard.h"
#include "session/Controls.h"

namespace velto::session {

// The table's switch ids are the engine's.
static_assert(control("reverb").flag == SpatialAudioProcessor::kReverbFlag &&
              control("blur").flag == SpatialAudioProcessor::kBlurFlag &&
              control("air_absorption").flag == SpatialAudioProcessor::kAirAbsorbFlag);

SourceSession::SourceSession(BlurStage blur, std::shared_ptr<const HrirSet> hrirs) : engine_(std::move(hrirs)) {
  if (blur == BlurStage::kBuilt) engine_.prepareBlur();
}

void SourceSession::process(const float* in, float* left, float* right, int32_t frames) {
  const DenormalGuard denormal_guard;
  int32_t done = 0;
  while (done < frames) {
    // With 480-frame blocks, fill_ at 400 and 200 frames asked, the first pass takes 80 and
    // renders, the second takes 120 and leaves fill_ at 120.
    const int32_t n = std::min(frames - done, kBlockFrames - fill_);
    std::copy_n(in + done, n, input_.data() + fill_);
    // These frames must leave before renderBlock() overwrites them with the next block.
    std::copy_n(left_.data() + fill_, n, left + done);
    std::copy_n(right_.data() + fill_, n, right + done);
    fill_ += n;
    done += n;
    if (fill_ == kBlockFrames) renderBlock();
  }
}

void SourceSession::sendReverbTo(float* bus) {
  reverb_bus_ = bus;
}

void SourceSession::reset() {
  fill_ = 0;
  input_.fill(0.0f);
  left_.fill(0.0f);
  right_.fill(0.0f);
  restart_pending_ = true;
}

void SourceSession::processBlock(const float* in, float* left, float* right) { render(in, left, right); }

void SourceSession::renderBlock() {
  render(input_.data(), left_.data(), right_.data());
  // Reopens the input block and makes the output just rendered readable from its first frame.
  fill_ = 0;
}

void SourceSession::render(const float* in, float* left, float* right) {
  hand_over_.apply(settings_, engine_);
  // After the settings: the engine's restart replays them as a new engine
  // hears them (a direction then fades in from the frontal record, not from
  // the direction before).
  if (restart_pending_) {
    engine_.reset();
    restart_pending_ = false;
  }
  if (reverb_bus_ != nullptr) {
    engine_.processSendingReverb(in, left, right, kBlockFrames, BlockOut(reverb_bus_, kBlockFrames));
  } else {
    engine_.process(in, left, right, kBlockFrames);
  }
}

}  // namespace velto::session
