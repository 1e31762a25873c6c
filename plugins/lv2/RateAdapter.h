#pragma once

#include <cstdint>
#include <memory>

#include "SpatialSettings.h"

struct soxr;

namespace velto::lv2 {

class BlockAdapter;

// Runs the 48 kHz block adapter under a host at 44.1 or 96 kHz: host input ->
// streaming resampler to 48 kHz -> block adapter -> streaming resampler back
// to the host's rate (both ears) -> output FIFO -> host output.
//
// The resamplers are delay-compensated but hand out their samples in bursts,
// so the FIFO starts with as many frames as the pair ever falls short of what
// the host asks for. That lead is measured at construction by running the
// pair on silence one frame at a time for a second, which also settles the
// resamplers' internal buffers at their working size, so that run-time calls
// find them large enough. A few zeros ahead of the output resampler round the
// 48 kHz part of the delay to a whole number of host frames, so that the total
// delay is a whole number a host can compensate.
class RateAdapter {
 public:
  // Frames per call handed to the input resampler: the sizes its buffers
  // settle at during construction are never exceeded.
  static constexpr int32_t kSegmentFrames = 256;

  // host_rate_hz: 44100 or 96000 (anything other than 48 kHz that the
  // resampler takes). inner: not owned; outlives the adapter. Throws
  // std::runtime_error with the resampler's message, std::bad_alloc.
  RateAdapter(double host_rate_hz, BlockAdapter* inner);
  ~RateAdapter();
  RateAdapter(const RateAdapter&) = delete;
  RateAdapter& operator=(const RateAdapter&) = delete;

  // Host frames from an input sample to its direct-path output: the FIFO's
  // lead, the block adapter's 480 frames, the engine's 576 and the rounding
  // zeros, the last three converted to the host's rate.
  int32_t latencyFrames() const { return latency_frames_; }

  // Any frame count; in may alias left or right. Input samples must already
  // be sanitised: a NaN would stay in the resampler's history for good.
  void process(const float* in, float* left, float* right, int32_t frames, const SpatialSettings& settings);

  // Output frames the FIFO could not supply and that were replaced by
  // silence (the late frames are dropped when they arrive, so the delay stays
  // fixed). Zero unless the lead measured at construction was too short.
  int64_t shortfallFrames() const { return shortfall_frames_; }

 private:
  void processSegment(const float* in, float* left, float* right, int32_t frames, const SpatialSettings* settings);
  // Pushes n engine-rate frames of both ears through the output resampler into the FIFO.
  void toHostRate(const float* left, const float* right, int32_t n);
  void pushFifo(const float* left, const float* right, int32_t n);
  void popFifo(float* left, float* right, int32_t n);

  BlockAdapter* inner_;
  soxr* to_engine_ = nullptr;
  soxr* to_host_ = nullptr;
  int32_t latency_frames_ = 0;
  std::unique_ptr<float[]> engine_in_;
  std::unique_ptr<float[]> engine_left_;
  std::unique_ptr<float[]> engine_right_;
  std::unique_ptr<float[]> host_left_;
  std::unique_ptr<float[]> host_right_;
  // The output FIFO, one ring per ear.
  int32_t fifo_capacity_ = 0;
  std::unique_ptr<float[]> fifo_left_;
  std::unique_ptr<float[]> fifo_right_;
  int32_t fifo_read_ = 0;
  int32_t fifo_size_ = 0;
  int64_t owed_frames_ = 0;  // late frames still to drop
  int64_t shortfall_frames_ = 0;
};

}  // namespace velto::lv2
