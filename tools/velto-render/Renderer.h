#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Scene.h"
#include "velto/core.h"

namespace velto::render {

class OutputWriter;
class SourceFeeds;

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

// Traces for the picture: one point per block_seconds of output (one 10 ms
// block, or a power of two of them for long renders, which keep at most
// 16384 points).
struct RenderTrace {
  bool recording = true;                     // false: nothing is kept (no picture wanted)
  std::vector<std::string> source_names;
  std::vector<std::vector<float>> azimuth;   // [source][point], degrees as sent
  std::vector<std::vector<float>> distance;  // [source][point], metres
  std::vector<std::vector<uint8_t>> active;  // [source][point], 1 while its input sounds
  std::vector<float> left_power;             // [point], mean square of the left output
  std::vector<float> right_power;
  double block_seconds = 0.0;
  double first_block_time_s = 0.0;           // scene time of the first output block
};

struct RenderSummary {
  double audio_seconds = 0.0;
  double wall_seconds = 0.0;
};

// Called after each block with the seconds of output rendered so far.
using ProgressSink = std::function<void(double rendered_s)>;

// Drives one instance per source through the module's callback, block by
// block, sums the instances' ears, scales the sum by output_gain and writes
// it until every input has ended and the tails have played out.
// trim_latency drops the first kDirectLatencyFrames of output.
RenderSummary renderScene(TrelModuleCallback callback, const Scene& scene, SourceFeeds& feeds, bool trim_latency,
                          float output_gain, OutputWriter& output, RenderTrace& trace,
                          const ProgressSink& progress);

}  // namespace velto::render
