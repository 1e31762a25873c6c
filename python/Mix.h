#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "session/Conference.h"

namespace velto::python {

// Many talkers for one listener as Python drives them: the host half's
// Conference at the signals' rate, the listener's head set once for all of
// them, any frame count per call, the mix's two ears interleaved into the
// (n, 2) array numpy hands back. Everything process() touches is built by
// the constructor.
class Mix {
 public:
  // Frames per pass through the conference: the scratch of its two ears.
  static constexpr int32_t kPassFrames = 8192;

  // Throws std::invalid_argument for a rate the host half does not run at
  // (with the other front ends' words) or a capacity below 1, std::bad_alloc,
  // std::runtime_error.
  Mix(double rate_hz, int32_t capacity, session::Conference::Room room);
  Mix(const Mix&) = delete;
  Mix& operator=(const Mix&) = delete;

  double rateHz() const { return conference_.rateHz(); }
  int32_t capacity() const { return conference_.capacity(); }
  bool sharedRoom() const { return room_ == session::Conference::Room::kShared; }

  // A new talker's id, its settings the defaults; throws std::runtime_error
  // when every slot is taken or still ringing out.
  int32_t add();
  // Throws std::invalid_argument for a talker that is not active.
  void remove(int32_t talker);
  bool isActive(int32_t talker) const { return conference_.isActive(talker); }
  // The talker's controls but the listener's; throws std::invalid_argument
  // for a talker that is not active.
  session::SourceSettings& settings(int32_t talker);
  // The listener's head: the rows of the table with a listener key, given
  // to every talker before each pass.
  session::SourceSettings& listener() { return listener_; }

  // in[t] for every t < capacity() holds frames mono samples of talker t
  // (nullptr: silence); 2 * frames interleaved floats (left, right) out
  // (nullptr: rendered and dropped). No input may overlap out. Allocates
  // nothing.
  void process(const float* const* in, float* out, int64_t frames);

  int32_t latencyFrames() const { return conference_.latencyFrames(); }
  int32_t ringOutFrames() const { return conference_.ringOutFrames(); }

 private:
  session::Conference::Room room_;
  session::Conference conference_;
  session::SourceSettings listener_;
  std::vector<const float*> in_;  // one pass's inputs, one per slot
  std::vector<float> left_, right_;
};

}  // namespace velto::python
