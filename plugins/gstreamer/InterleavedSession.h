#pragma once

#include <cstdint>
#include <memory>

#include "session/HostSession.h"

namespace velto::gst {

// One talker for a media pipeline: the host half's session at the stream's
// rate, its two ears interleaved into the one stereo buffer a pipeline
// passes on. Everything process() touches is built by the constructor.
class InterleavedSession {
 public:
  // Frames per pass through the session (HostSession::processInterleaved).
  static constexpr int32_t kPassFrames = session::HostSession::kInterleavedPassFrames;

  // rate_hz must be supported; the engine renders with hrirs (the built-in
  // set unless the element was given a listener's own). Throws
  // std::bad_alloc, std::runtime_error.
  explicit InterleavedSession(double rate_hz, std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn());
  InterleavedSession(const InterleavedSession&) = delete;
  InterleavedSession& operator=(const InterleavedSession&) = delete;

  double rateHz() const { return session_.rateHz(); }
  session::SourceSettings& settings() { return session_.settings(); }

  // frames mono samples in, 2 * frames interleaved (left, right) out; in and
  // out must not overlap. Allocates nothing.
  void process(const float* in, float* out, int64_t frames) { session_.processInterleaved(in, out, frames); }
  // ringOutFrames() interleaved frames into out: what the session still
  // holds at the end of a stream.
  void drain(float* out) { session_.drainInterleaved(out); }

  // Host frames from input to the direct path's output.
  int32_t latencyFrames() const { return session_.latencyFrames(); }
  // Host frames of silence that bring out the rest of a stream's output.
  int32_t ringOutFrames() const { return session_.ringOutFrames(); }
  // Starts the stream again, as a new session would, at the same delay and
  // with the settings kept, if any audio went through since construction or
  // the last reset (HostSession::reset). Allocates nothing and takes no lock.
  void reset() { session_.reset(); }

  // Whether any audio went through since construction or the last reset:
  // only then does a restart have anything to drain or clear.
  bool heardAudio() const { return session_.heardAudio(); }

 private:
  session::HostSession session_;
};

}  // namespace velto::gst
