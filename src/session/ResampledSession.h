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

  // host_rate_hz: a host rate other than 48 kHz (HostRates.h).
  // Throws std::runtime_error with the resampler's message, std::bad_alloc.
  ResampledSession(double host_rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn());

  SourceSettings& settings() { return session_.settings(); }
  // SourceSession::swapHrirs: from the next engine block on.
  void swapHrirs(std::shared_ptr<const HrirSet>& hrirs) { session_.swapHrirs(hrirs); }
  const std::shared_ptr<const HrirSet>& hrirs() const { return session_.hrirs(); }
  double rateHz() const { return host_rate_hz_; }
  int32_t engineRingOutFrames() const { return session_.engineRingOutFrames(); }

  // Any frame count; in may alias left or right. Allocates nothing.
  // Flushes subnormal numbers to zero for the call (DenormalGuard).
  void process(const float* in, float* left, float* right, int32_t frames);

  // Starts the stream again at the same delay, as a new session would. The
  // resamplers cannot be cleared without freeing and building them again
  // (soxr_clear), so silence runs through them until nothing of what they
  // held is left, their output dropped so that no frame moves, and the
  // FIFO's frames become silence. The run ends where the pair has taken a
  // whole number of periods since construction (periodFrames), so that the
  // next host frame meets the 48 kHz sampling grid where a new session's
  // first does; the 48 kHz session restarts (SourceSession::reset) at the
  // frame out of the input resampler that a new session's engine hears
  // first. At 96 kHz that leaves everything as construction did: what
  // follows is a new session's output bit for bit. At 44.1 kHz the
  // resamplers' arithmetic repeats over no span short enough to wait for
  // (none within 30 s), so what follows differs from a new session's by
  // their rounding (up to 9e-7 of the peak seen, -127 dB in energy); so it
  // does at the other rates (up to 9e-7 at every one, as measured). The
  // shortfall count runs on. Allocates nothing and takes no lock: 35 to
  // 50 us on the audio thread (bench_restart), where a new session takes 3
  // to 4 ms.
  void reset();

  // Host frames after which the pair repeats its sampling: the rates'
  // common period (147 host frames at 44.1 kHz against 160 at 48 kHz, 1 at
  // 8 kHz against 6), but 1660 at 96 kHz, where the pair's whole arithmetic
  // repeats (libsoxr's transform blocks, as measured: a restart's bits
  // prove it).
  static int32_t periodFrames(double host_rate_hz);

  // Zeros at 48 kHz that make the 48 kHz session's delay a whole number of
  // host frames (a conference's mix pads the same).
  static int32_t roundingFrames(double host_rate_hz);
  // Silence run through a resampler at construction, one frame at a time:
  // one second, a whole number of the resamplers' periods at every rate.
  static constexpr double kWarmUpSeconds = 1.0;
  // The pair's shortfall does not repeat exactly with the rates' period (the
  // resamplers' own block sizes drift against it): over a second the
  // measured lead was seen to fall up to 41 frames short later on at
  // 44.1 kHz, so the FIFO starts with this much more (2.9 ms at 44.1 kHz).
  static constexpr int32_t kLeadMarginFrames = 128;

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
  // The 48 kHz session's share of a pair call: n frames at 48 kHz, the
  // frames ahead of a pending restart silent.
  void renderEngine(const float* in, float* left, float* right, int32_t n);

  double host_rate_hz_;
  int32_t period_frames_;   // periodFrames(host_rate_hz_)
  int64_t fed_frames_ = 0;     // host frames into the pair since construction left it
  int64_t engine_frames_ = 0;  // 48 kHz frames out of the input resampler since then
  int64_t restart_at_ = -1;    // the 48 kHz frame at which the session restarts; -1: none pending
  SourceSession session_;
  ResamplerPair pair_;
  Lead lead_;
  StereoFifo fifo_;
  int32_t latency_frames_;
  std::unique_ptr<float[]> input_{new float[kSegmentFrames]()};  // the host's input, sanitised
};

}  // namespace velto::session
