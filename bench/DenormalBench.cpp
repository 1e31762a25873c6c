// The cost of a silent block some time after loud input, with and without
// flush-to-zero: in the silence the recursive filters' states and the
// compressors' envelopes decay through the subnormal range, where x86
// arithmetic is many times slower; the filters pass through it within the
// first seconds, the compressors' envelopes after about 12 s. Command 7 runs
// under DenormalGuard; the unguarded case is the same processor called
// directly. Arguments: seconds of silence before the measured half second,
// whether the guard is on, and the scene (0: reverb on; 1: blur on, which
// skips the reverb, so that the rest of the pipeline shows more plainly).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "dsp/DenormalGuard.h"
#include "engine/SpatialAudioProcessor.h"
#include "velto/spatial_audio_extension.h"

namespace velto {
namespace {

constexpr int kBlocksPerSecond = VELTO_SAMPLE_RATE / VELTO_BLOCK_FRAMES;
constexpr int kLoudBlocks = kBlocksPerSecond;  // 1 s
constexpr int kMeasuredPerRun = 50;            // half a second measured, then the run repeats

struct Pipeline {
  explicit Pipeline(bool blur) {
    processor.setPosition(45.0f, 10.0f);
    processor.setDistance(2.0f);
    processor.setMaskAngle(20.0f);
    processor.setFlag(VELTO_FLAG_REVERB, true);
    processor.setFlag(VELTO_FLAG_BLUR, blur);
    processor.setReverbGain(0.5f);
    uint32_t state = 1;
    for (float& v : loud) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;  // full-scale noise
    }
  }
  void block(const std::vector<float>& in, bool guarded) {
    if (guarded) {
      const DenormalGuard guard;
      processor.process(in.data(), left.data(), right.data(), VELTO_BLOCK_FRAMES);
    } else {
      processor.process(in.data(), left.data(), right.data(), VELTO_BLOCK_FRAMES);
    }
  }
  void loudThenSilent(int silent_blocks, bool guarded) {
    for (int b = 0; b < kLoudBlocks; ++b) block(loud, guarded);
    for (int b = 0; b < silent_blocks; ++b) block(silence, guarded);
  }

  SpatialAudioProcessor processor;
  std::vector<float> loud = std::vector<float>(VELTO_BLOCK_FRAMES);
  std::vector<float> silence = std::vector<float>(VELTO_BLOCK_FRAMES, 0.0f);
  std::vector<float> left = std::vector<float>(VELTO_BLOCK_FRAMES);
  std::vector<float> right = std::vector<float>(VELTO_BLOCK_FRAMES);
};

// Other load on the machine only adds time: the fastest repetition is the figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_SilentBlockAfterLoudInput(benchmark::State& state) {
  const int silent_blocks = static_cast<int>(state.range(0)) * kBlocksPerSecond;
  const bool guarded = state.range(1) != 0;
  Pipeline pipeline(state.range(2) != 0);
  int measured = kMeasuredPerRun;
  for (auto _ : state) {
    if (measured == kMeasuredPerRun) {
      pipeline.loudThenSilent(silent_blocks, guarded);  // untimed
      measured = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    pipeline.block(pipeline.silence, guarded);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pipeline.left.data());
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    ++measured;
  }
  state.SetLabel(guarded ? "FTZ/DAZ" : "host FP state");
}
BENCHMARK(BM_SilentBlockAfterLoudInput)
    ->ArgsProduct({{1, 2, 10, 13}, {0, 1}, {0, 1}})
    ->ArgNames({"silence_s", "guarded", "blur"})
    ->UseManualTime()
    ->Iterations(1000)
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);

// The same pipeline on loud input, for scale.
void BM_LoudBlock(benchmark::State& state) {
  const bool guarded = state.range(0) != 0;
  Pipeline pipeline(state.range(1) != 0);
  for (auto _ : state) {
    pipeline.block(pipeline.loud, guarded);
    benchmark::DoNotOptimize(pipeline.left.data());
  }
}
BENCHMARK(BM_LoudBlock)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"guarded", "blur"})
    ->ComputeStatistics("min", fastest)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velto

BENCHMARK_MAIN();
