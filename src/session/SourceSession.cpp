#include "session/SourceSession.h"

#include <algorithm>
#include <utility>

namespace velto::session {

SourceSession::SourceSession(BlurStage blur, std::shared_ptr<const HrirSet> hrirs) : engine_(std::move(hrirs)) {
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

void SourceSession::renderBlock() {
  hand_over_.apply(settings_, engine_);
  engine_.process(input_.data(), left_.data(), right_.data(), kBlockFrames);
  fill_ = 0;
}

}  // namespace velto::session
