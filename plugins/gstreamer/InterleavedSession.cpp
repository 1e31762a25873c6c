#include "InterleavedSession.h"

#include <algorithm>
#include <utility>

#include "dsp/DenormalGuard.h"

namespace velto::gst {

// The blur switch is a property a pipeline may flip while playing, so its
// stage exists from the start.
InterleavedSession::InterleavedSession(double rate_hz, std::shared_ptr<const HrirSet> hrirs)
    : rate_hz_(rate_hz), session_(rate_hz, session::BlurStage::kBuilt, std::move(hrirs)) {}

void InterleavedSession::reset() {
  session_.reset();
  heard_audio_ = false;
}

void InterleavedSession::process(const float* in, float* out, int32_t frames) {
  const DenormalGuard denormal_guard;
  if (frames > 0) heard_audio_ = true;
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, kPassFrames);
    session_.process(in + done, left_.data(), right_.data(), n);
    float* frame = out + 2 * static_cast<std::ptrdiff_t>(done);
    for (int32_t i = 0; i < n; ++i) {
      frame[2 * i] = left_[i];
      frame[2 * i + 1] = right_[i];
    }
    done += n;
  }
}

}  // namespace velto::gst
