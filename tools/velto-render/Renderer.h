#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RenderTrace.h"
#include "Scene.h"
#include "velto/spatial_audio.h"

namespace velto {
class HrirSet;
}

namespace velto::render {

class OutputWriter;
class SourceFeeds;

// How long after the last input sample each path still sounds, in samples
// at 48 kHz: the direct path's delay (the module's own figure) plus the
// mask's two-block frame and the HRIR's 100 taps; blur adds its 239.5-sample
// delay and 480-sample kernel; the reverb path its 96-sample delay and
// 8192-sample response.
inline constexpr int64_t kDirectLatencyFrames = VELTO_DIRECT_LATENCY_FRAMES;
inline constexpr int64_t kDirectTailFrames = kDirectLatencyFrames + 960 + 100;
inline constexpr int64_t kBlurTailFrames = 240 + 480;
inline constexpr int64_t kReverbTailFrames = 96 + 8192;

// Samples after the end of the last input that the scene still sounds for.
int64_t tailFrames(const Scene& scene);

struct RenderSummary {
  double audio_seconds = 0.0;
  double wall_seconds = 0.0;
};

// Called after each block with the seconds of output rendered so far.
using ProgressSink = std::function<void(double rendered_s)>;

// Drives one instance per source through the module's callback, block by
// block, sums the instances' ears, scales the sum by output_gain and writes
// it until every input has ended and the tails have played out.
// trim_latency drops the first kDirectLatencyFrames of output. With hrirs
// (a listener's own set, which the callback cannot take) the instances are
// the engine through the host half instead (SessionInstance), all on it.
RenderSummary renderScene(TrelModuleCallback callback, const Scene& scene, SourceFeeds& feeds, bool trim_latency,
                          float output_gain, OutputWriter& output, RenderTrace& trace,
                          const ProgressSink& progress, std::shared_ptr<const HrirSet> hrirs = nullptr);

}  // namespace velto::render
