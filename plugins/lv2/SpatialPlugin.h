#pragma once

#include <cstdint>
#include <memory>

#include "BlockAdapter.h"
#include "EngineControls.h"
#include "Ports.h"
#include "RateAdapter.h"
#include "SpatialSettings.h"

namespace velto {
class SpatialAudioProcessor;
}

namespace velto::lv2 {

// One talker: the engine, its control hand-over, the 480-frame block adapter
// and, away from 48 kHz, the resampling pair around it. Everything run()
// touches is built by the constructor.
class SpatialPlugin {
 public:
  static constexpr int32_t kMaxCallFrames = 8192;  // per pass; longer calls are split

  // True for the host rates the plug-in runs at: 44.1, 48 and 96 kHz.
  static bool supportsRate(double rate_hz);

  // rate_hz must be supported. Throws std::bad_alloc, std::runtime_error.
  explicit SpatialPlugin(double rate_hz);
  ~SpatialPlugin();
  SpatialPlugin(const SpatialPlugin&) = delete;
  SpatialPlugin& operator=(const SpatialPlugin&) = delete;

  void connectPort(uint32_t port, void* data);
  // Starts from silence again if audio has run since the last activation.
  // May allocate (it rebuilds the engine); never called on the audio thread.
  void activate();
  void run(uint32_t frames);

  // Host frames from input to the direct path's output, as the latency port reports.
  int32_t latencyFrames() const;
  // Frames the resampling FIFO could not supply in time (always 0 at 48 kHz).
  int64_t shortfallFrames() const { return rate_ ? rate_->shortfallFrames() : 0; }

 private:
  void build();
  SpatialSettings readControls() const;

  double rate_hz_;
  std::unique_ptr<SpatialAudioProcessor> processor_;
  std::unique_ptr<EngineControls> controls_;
  std::unique_ptr<BlockAdapter> blocks_;
  std::unique_ptr<RateAdapter> rate_;  // null at 48 kHz
  std::unique_ptr<float[]> input_{new float[kMaxCallFrames]()};  // the host's input, sanitised for the resampler
  bool ran_ = false;
  const float* in_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  const float* controls_in_[kPortCount] = {};
  float* latency_ = nullptr;
};

}  // namespace velto::lv2
