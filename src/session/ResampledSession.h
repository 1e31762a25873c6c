#pragma once

#include <cstdint>
#include <memory>

#include "session/ResamplerPair.h"
#include "session/SourceSession.h"
#include "session/StereoFifo.h"

namespace velto::session {

// A talker at a host rate other than 48 kHz: host input -> resampler to
// 48 kHz -> the 48 kHz session -> resampler back (both ears) -> output FIFO
// -> host output.
//
// The FIFO starts with as many frames as the resampler pair ever falls short
// of what the host asks for. That lead is measured at construction by running
// the pair on silence one frame at a time for a second, which also settles
// the resamplers' internal buffers at their working size, so that run-time
// calls find them large enough. A few zeros ahead of the output resampler
// round the 48 kHz part of the delay to a whole number of host frames, so
// that the total delay is a whole number a host can compensate.
class ResampledSession {
 public:
  // Frames per call handed to the input resampler: the sizes its buffers
  // settle at during construction are never exceeded.
  static constexpr int32_t kSegmentFrames = 256;

  // host_rate_hz: 44100 or 96000 (anything but 48 kHz the resampler takes).
  // Throws std::runtime_error with the resampler's message, std::bad_alloc.
  ResampledSession(double host_rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn());

  SourceSettings& settings() { return session_.settings(); }
  double rateHz() const { return host_rate_hz_; }

  // Any frame count; in may alias left or right. Allocates nothing.
  void process(const float* in, float* left, float* right, int32_t frames);

  // Host frames from an input sample to its direct-path output: the FIFO's
  // lead, the 48 kHz session's delay and the rounding zeros, the last two
  // converted to the host's rate.
  int32_t latencyFrames() const { return latency_frames_; }

  // Output frames the FIFO could not supply in time (zero unless the lead
  // measured at construction was too short).
  int64_t shortfallFrames() const { return fifo_.shortfallFrames(); }

  // What the pair needs of the FIFO, measured on silence.
  struct Lead {
    int32_t pad_frames;      // 48 kHz zeros ahead of the output resampler
    int32_t lead_frames;     // the FIFO's start, margin included
    int32_t pending_frames;  // of which still queued after the measurement
  };

 private:
  void processSegment(const float* in, float* left, float* right, int32_t frames);

  double host_rate_hz_;
  SourceSession session_;
  ResamplerPair pair_;
  Lead lead_;
  StereoFifo fifo_;
  int32_t latency_frames_;
  std::unique_ptr<float[]> input_{new float[kSegmentFrames]()};  // the host's input, sanitised
};

}  // namespace velto::session
