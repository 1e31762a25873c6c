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

// The direct path's delay, and how long after the last input sample each
// path still sounds, in samples at 48 kHz: the module's own figures.
inline constexpr int64_t kDirectLatencyFrames = VELTO_DIRECT_LATENCY_FRAMES;
inline constexpr int64_t kDirectTailFrames = VELTO_DRY_RING_OUT_FRAMES;
inline constexpr int64_t kBlurTailFrames = VELTO_BLUR_RING_OUT_FRAMES - VELTO_DRY_RING_OUT_FRAMES;  // blur adds
inline constexpr int64_t kReverbTailFrames = VELTO_RING_OUT_FRAMES;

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
