#pragma once

#include <cstdint>
#include <variant>

#include "session/HostRates.h"
#include "session/ResampledSession.h"
#include "session/SourceSession.h"

namespace velto::session {

// A talker at whatever rate its host runs: the 48 kHz session where the host
// runs at the engine's rate, the resampled one at the others. The mode
// is chosen once, at construction.
class HostSession {
 public:
  // The host rates a session runs at: kHostRatesHz, 8 to 192 kHz.
  static bool supportsRate(double rate_hz);

  // rate_hz must be supported. Throws std::bad_alloc, std::runtime_error.
  HostSession(double rate_hz, BlurStage blur);

  SourceSettings& settings();

  // Any frame count; in may alias left or right. Allocates nothing.
  void process(const float* in, float* left, float* right, int32_t frames);

  // Starts the stream again at the same delay, the settings kept: what comes
  // next is rendered as a new session renders it (SourceSession::reset,
  // ResampledSession::reset). A front end drains the session first
  // (ringOutFrames) where the audio it holds is to be heard. Allocates
  // nothing and takes no lock.
  void reset();

  // Host frames from input to the direct path's output.
  int32_t latencyFrames() const;
  // Host frames of silence after a stream's last frame that carry all of its
  // output (the delay and the reverberation's tail), for a front end that
  // drains the session at the end of a stream.
  int32_t ringOutFrames() const;
  // Frames the resampling FIFO could not supply in time (always 0 at 48 kHz).
  int64_t shortfallFrames() const;

 private:
  using Mode = std::variant<SourceSession, ResampledSession>;
  static Mode makeMode(double rate_hz, BlurStage blur);

  Mode mode_;
};

}  // namespace velto::session
