#pragma once

#include <cstdint>
#include <memory>

#include "Ports.h"
#include "session/HostSession.h"

namespace velto::lv2 {

// One talker: the host half's session at the host's rate, fed from the
// ports, from one input channel or the mean of two. Everything run()
// touches is built by the constructor.
class SpatialPlugin {
 public:
  // True for the host rates the plug-in runs at: 8 to 192 kHz (session/HostRates.h).
  static bool supportsRate(double rate_hz) { return session::HostSession::supportsRate(rate_hz); }

  // rate_hz must be supported. Throws std::bad_alloc, std::runtime_error.
  explicit SpatialPlugin(double rate_hz, Input input = Input::kMono);
  ~SpatialPlugin();
  SpatialPlugin(const SpatialPlugin&) = delete;
  SpatialPlugin& operator=(const SpatialPlugin&) = delete;

  void connectPort(uint32_t port, void* data);
  // Starts from silence again if audio has run since the last activation
  // (HostSession::heardAudio). May allocate (it rebuilds the session, which
  // leaves it bit for bit a new one's at every rate); never called on the
  // audio thread.
  void activate();
  void run(uint32_t frames);

  // The HRIR set from the next engine block on, crossfaded in
  // (session::HostSession::swapHrirs); the set in use comes back through
  // hrirs, for the caller to release off the audio thread. Allocates
  // nothing. A later activate() keeps the set.
  void swapHrirs(std::shared_ptr<const HrirSet>& hrirs) { session_->swapHrirs(hrirs); }

  // Host frames from input to the direct path's output, as the latency port reports.
  int32_t latencyFrames() const { return session_->latencyFrames(); }
  // Frames the resampling FIFO could not supply in time (always 0 at 48 kHz).
  int64_t shortfallFrames() const { return session_->shortfallFrames(); }

 private:
  void readControls(session::SourceSettings& settings) const;

  double rate_hz_;
  Input input_;
  std::unique_ptr<session::HostSession> session_;  // replaced whole by activate()
  const float* in_ = nullptr;  // the stereo variant's left channel
  const float* in_right_ = nullptr;
  std::unique_ptr<float[]> sum_;  // the stereo variant's mono sum, one pass long
  float* left_ = nullptr;
  float* right_ = nullptr;
  const float* controls_in_[kPortCount] = {};
  float* latency_ = nullptr;
};

}  // namespace velto::lv2
