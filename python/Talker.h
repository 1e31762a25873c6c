#pragma once

#include <array>
#include <cstdint>

#include "session/HostSession.h"

namespace velto::python {

// One talker as Python drives it: the host half's session at the signal's
// rate, any frame count per call, the two ears interleaved into the (n, 2)
// array numpy hands back. Everything process() touches is built by the
// constructor.
class Talker {
 public:
  // Frames per pass when the input is silence or the output is dropped: the
  // scratch they pass through (32 KiB of silence, 64 KiB of ears).
  static constexpr int32_t kPassFrames = 8192;

  // Throws std::invalid_argument for a rate the host half does not run at
  // (with the other front ends' words), std::bad_alloc, std::runtime_error.
  Talker(double rate_hz, session::BlurStage blur);
  Talker(const Talker&) = delete;
  Talker& operator=(const Talker&) = delete;

  double rateHz() const { return rate_hz_; }
  session::SourceSettings& settings() { return session_.settings(); }

  // frames mono samples in (nullptr: silence), 2 * frames interleaved
  // (left, right) out (nullptr: rendered and dropped). in and out must not
  // overlap. Allocates nothing.
  void process(const float* in, float* out, int64_t frames);

  // Host frames from input to the direct path's output.
  int32_t latencyFrames() const { return session_.latencyFrames(); }
  // Host frames of silence that bring out the rest of a stream's output.
  int32_t ringOutFrames() const { return session_.ringOutFrames(); }
  // The engine's own delay of the direct path (576 frames at 48 kHz), in
  // host frames: what the module's output carries, and velto-render's.
  int32_t directDelayFrames() const;

 private:
  double rate_hz_;
  session::HostSession session_;
  std::array<float, kPassFrames> silence_{};
  std::array<float, 2 * kPassFrames> dropped_{};
};

}  // namespace velto::python
