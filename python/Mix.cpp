/*
 * Runs many talkers through one conference for a caller that may ask for a block of any length.
 * process() copies the listener's settings into each active talker, then cuts the block into
 * passes of at most kPassFrames, the length of the two ear buffers, and interleaves those into
 * out. The other methods turn a full conference or an inactive talker into exceptions. As
 * process() reads the listener once at its start, a change to it reaches the talkers with the next
 * call.
 */
#include "Mix.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "session/Controls.h"
#include "session/HostSession.h"

namespace velto::python {

namespace {

double supportedRate(double rate_hz) {
  if (!session::Conference::supportsRate(rate_hz)) {
    throw std::invalid_argument(session::HostSession::unsupportedRateText(rate_hz) + "; resample the signal to " +
                                session::HostSession::kSupportedRatesText);
  }
  return rate_hz;
}

int32_t positiveCapacity(int32_t capacity) {
  if (capacity < 1) throw std::invalid_argument("capacity must be 1 or more, not " + std::to_string(capacity));
  return capacity;
}

}  // namespace

// conference_ is built before in_, so a capacity of -1 throws in positiveCapacity() and never
// reaches the size_t cast.
Mix::Mix(double rate_hz, int32_t capacity, session::Conference::Room room)
    : room_(room),
      conference_(supportedRate(rate_hz), positiveCapacity(capacity), session::BlurStage::kBuilt, room),
      in_(static_cast<size_t>(capacity), nullptr),
      left_(kPassFrames),
      right_(kPassFrames) {}

int32_t Mix::add() {
  const int32_t talker = conference_.add();
  if (talker < 0) {
    throw std::runtime_error("every one of the conference's " + std::to_string(capacity()) +
                             " talker slots is taken or still ringing out");
  }
  return talker;
}

void Mix::remove(int32_t talker) {
  settings(talker);  // the check
  conference_.remove(talker);
}

session::SourceSettings& Mix::settings(int32_t talker) {
  if (!conference_.isActive(talker)) throw std::invalid_argument("talker " + std::to_string(talker) + " is not in the conference");
  return conference_.settings(talker);
}

void Mix::process(const float* const* in, float* out, int64_t frames) {
  for (int32_t t = 0; t < capacity(); ++t) {
    if (!conference_.isActive(t)) continue;
    session::copyListenerRows(conference_.settings(t), listener_);
  }
  for (int64_t done = 0; done < frames;) {
    // 20000 frames go as 8192, 8192 and 3616.
    const auto n = static_cast<int32_t>(std::min<int64_t>(frames - done, kPassFrames));
    for (size_t t = 0; t < in_.size(); ++t) in_[t] = in[t] != nullptr ? in[t] + done : nullptr;
    conference_.process(in_.data(), left_.data(), right_.data(), n);
    if (out != nullptr) {
      float* frame = out + 2 * done;
      for (int32_t i = 0; i < n; ++i) {
        frame[2 * i] = left_[static_cast<size_t>(i)];
        frame[2 * i + 1] = right_[static_cast<size_t>(i)];
      }
    }
    done += n;
  }
}

}  // namespace velto::python
