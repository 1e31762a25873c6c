#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RenderTrace.h"
#include "Scene.h"
#include "velto/core.h"

namespace velto::render {

class OutputWriter;

// How long after the last input sample each path still sounds, in samples
// at 48 kHz: the direct path's delay (576) plus the mask's two-block frame
// and the HRIR's 100 taps; blur adds its 239.5-sample delay and 480-sample
// kernel; the reverb path its 96-sample delay and 8192-sample response.
inline constexpr int64_t kDirectLatencyFrames = 576;
inline constexpr int64_t kDirectTailFrames = kDirectLatencyFrames + 960 + 100;
inline constexpr int64_t kBlurTailFrames = 240 + 480;
inline constexpr int64_t kReverbTailFrames = 96 + 8192;

// Samples after the end of the last input that the scene still sounds for.
int64_t tailFrames(const Scene& scene);

struct SourceAudio {
  std::vector<float> samples;  // mono, 48 kHz, gain applied
  int64_t start_frame = 0;
};

struct RenderSummary {
  double audio_seconds = 0.0;
  double wall_seconds = 0.0;
};

using ProgressSink = std::function<void(double fraction)>;

// Drives one instance per source through the module's callback, block by
// block, sums the instances' ears and writes the sum until the tails have
// played out. trim_latency drops the first kDirectLatencyFrames of output.
RenderSummary renderScene(TrelModuleCallback callback, const Scene& scene, const std::vector<SourceAudio>& audio,
                          bool trim_latency, OutputWriter& output, RenderTrace& trace,
                          const ProgressSink& progress);

}  // namespace velto::render
