#pragma once

// The two builds compared sample by sample on the pipeline's scenes: what
// bench_pipeline prints before its timings and what the agreement test
// bounds. The signals are the benchmarks' own.
#include <cstdint>
#include <memory>

#include "PipelineApi.h"

namespace velto_bench {

inline constexpr int kBlock = 480;
inline constexpr int kCompareBlocks = 1200;  // 12 s compared between the builds

struct SceneInfo { Scene scene; const char* name; };
inline constexpr SceneInfo kScenes[] = {{Scene::kDefault, "default"}, {Scene::kReverb, "reverb"},
                                        {Scene::kBlur, "blur"}, {Scene::kMoving, "moving"}};

// Speech-like test signals: noise under a 4 Hz syllable envelope. At talking
// level the peaks reach about 0.3 and the output stays under the compressors'
// threshold, as a talker's normally does; the loud signal, 12 dB hotter
// (peaks near 4.0), keeps the compressors in gain reduction from syllable to
// syllable (at 1.0 the rendered output still peaked at 0.70, under the
// -3 dBFS threshold). The comparison between the builds alternates three
// seconds of talking with one loud second, so that every path of both
// builds is exercised.
enum class Level { kTalking, kLoud, kMixed };

// Block i (wrapping every 4 s) of a signal.
const float* block(int64_t i, Level level = Level::kTalking);

// Largest sample difference between two runners over both output channels,
// in dB relative to the second's peak, over kCompareBlocks of the mixed
// signal.
struct Difference { double max_abs; double peak; double db; };
Difference compare(std::unique_ptr<Runner> ours, std::unique_ptr<Runner> ref);

}  // namespace velto_bench
