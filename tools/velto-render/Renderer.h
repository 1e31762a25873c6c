#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Bits of RenderTrace::switches: the source's switches that are on.
inline constexpr uint8_t kTraceReverb = 1, kTraceBlur = 2, kTraceAir = 4;

// Per-block traces for the picture: one entry per 10 ms block of output.
struct RenderTrace {
  std::vector<std::string> source_names;
  std::vector<std::vector<float>> azimuth;   // [source][block], degrees as sent
  std::vector<std::vector<float>> elevation; // [source][block], degrees
  std::vector<std::vector<float>> distance;  // [source][block], metres
  std::vector<std::vector<uint8_t>> switches;  // [source][block], kTraceReverb | kTraceBlur | kTraceAir
  std::vector<std::vector<uint8_t>> active;  // [source][block], 1 while its input sounds
  std::vector<float> left_power;             // [block], mean square of the left output
  std::vector<float> right_power;
  double block_seconds = 0.0;
  double first_block_time_s = 0.0;           // scene time of the first output block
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
