#pragma once

#include <cstdint>
#include <memory>

#include "EngineControls.h"
#include "SpatialSettings.h"

namespace velto::lv2 {

// Runs the engine's fixed 480-frame blocks under a host that calls with any
// number of frames, at 48 kHz. Each input frame goes into the engine's input
// block at the fill position while the output frame at the same position is
// taken from the block the engine rendered last; when the input block is
// full the engine renders it. Every frame therefore leaves exactly one block
// (480 frames) after it arrived, whatever the host's call sizes, and the
// adapter needs no more memory than the two blocks.
class BlockAdapter {
 public:
  static constexpr int32_t kLatencyFrames = kEngineBlockFrames;
  // The adapter's delay and the engine's together, at 48 kHz.
  static constexpr int32_t kDelayFrames = kLatencyFrames + kEngineLatencyFrames;

  // processor, controls: not owned; outlive the adapter.
  BlockAdapter(SpatialAudioProcessor* processor, EngineControls* controls);

  // Any frame count; in may alias left or right (each frame is read before
  // the output at its position is written). settings are handed to the
  // engine before each of its blocks.
  void process(const float* in, float* left, float* right, int32_t frames, const SpatialSettings& settings);

 private:
  SpatialAudioProcessor* processor_;
  EngineControls* controls_;
  int32_t fill_ = 0;  // frames of the current input block already collected
  std::unique_ptr<float[]> input_{new float[kEngineBlockFrames]()};
  std::unique_ptr<float[]> left_{new float[kEngineBlockFrames]()};
  std::unique_ptr<float[]> right_{new float[kEngineBlockFrames]()};
};

}  // namespace velto::lv2
