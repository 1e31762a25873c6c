/*
 * Cuts each host call at the engine's block boundaries; a call that completes no block leaves its
 * settings unapplied.
 */
#include "BlockAdapter.h"

#include <algorithm>

#include "engine/SpatialAudioProcessor.h"

namespace velto::lv2 {

BlockAdapter::BlockAdapter(SpatialAudioProcessor* processor, EngineControls* controls)
    : processor_(processor), controls_(controls) {}

void BlockAdapter::process(const float* in, float* left, float* right, int32_t frames,
                           const SpatialSettings& settings) {
  int32_t done = 0;
  while (done < frames) {
    // With 400 of 480 frames collected, a 200-frame call copies 80, renders, then copies 120.
    const int32_t n = std::min(frames - done, kEngineBlockFrames - fill_);
    std::copy_n(in + done, n, input_.get() + fill_);
    std::copy_n(left_.get() + fill_, n, left + done);
    std::copy_n(right_.get() + fill_, n, right + done);
    fill_ += n;
    done += n;
    if (fill_ == kEngineBlockFrames) {
      controls_->apply(settings);
      // Overwrites both output blocks, whose frames have all been handed out by now.
      processor_->process(input_.get(), left_.get(), right_.get(), kEngineBlockFrames);
      fill_ = 0;
    }
  }
}

}  // namespace velto::lv2
