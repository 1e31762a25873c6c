// Cost per 10 ms block of the source conditioning stages, the input
// sanitiser and the output compressors, each alone, on speech-like noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchSignal.h"
#include "conditioning/AirAbsorber.h"
#include "conditioning/Biquad.h"
#include "conditioning/DirectEqualizer.h"
#include "conditioning/SpectralMask.h"
#include "dsp/AudioBlock.h"
#include "dsp/SanitizeInput.h"
#include "engine/EngineConstants.h"
#include "engine/OutputCompressor.h"

namespace {

using velto::kBlockFrames;

constexpr int kSignalBlocks = 100;

// 0.3 stays under the compressors' threshold, 1.0 keeps them in gain reduction.
std::vector<float> speech(float peak, uint32_t seed) {
  return velto_bench::speechNoise(static_cast<std::size_t>(kSignalBlocks) * kBlockFrames, peak, seed);
}

const float* block(const std::vector<float>& signal, int64_t i) {
  return signal.data() + (i % kSignalBlocks) * kBlockFrames;
}

// One mono stage on one block per iteration.
template <typename Stage>
void timeMono(benchmark::State& state, uint32_t seed, Stage&& stage) {
  const std::vector<float> x = speech(0.3f, seed);
  std::vector<float> out(kBlockFrames);
  int64_t i = 0;
  for (auto _ : state) {
    stage(block(x, i++), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  velto_bench::reportPerBlock(state);
}

void BM_Sanitize(benchmark::State& state) {
  timeMono(state, 1, [](const float* in, float* out) { velto::sanitizeInput(in, out, kBlockFrames); });
}
BENCHMARK(BM_Sanitize);

void BM_Mask(benchmark::State& state) {
  velto::SpectralMask mask;
  mask.setMaskAngle(60.0f);
  timeMono(state, 2, [&](const float* in, float* out) {
    mask.process(velto::BlockIn(in, kBlockFrames), velto::BlockOut(out, kBlockFrames));
  });
}
BENCHMARK(BM_Mask);

// Air absorption and the equaliser, as the pipeline runs them: the shelf and
// the zone's sections (rear four, front three, none at 90) in one pass.
void BM_AirAndEq(benchmark::State& state) {
  velto::AirAbsorber air;
  air.setDistance(3.0f);
  velto::DirectEqualizer eq;
  eq.setDirection(static_cast<float>(state.range(0)), 0.0f);
  timeMono(state, 3, [&](const float* in, float* out) {
    std::copy_n(in, kBlockFrames, out);
    velto::BiquadCascade cascade;
    air.addSectionsTo(cascade);
    eq.addSectionsTo(cascade);
    cascade.process(velto::BlockOut(out, kBlockFrames));
  });
}
BENCHMARK(BM_AirAndEq)->ArgName("azimuth")->Arg(180)->Arg(0)->Arg(90);

// Both ears' compressors on one block, quiet (under the knee) or loud (in
// gain reduction every sample).
void BM_Compressors(benchmark::State& state) {
  const float peak = state.range(0) != 0 ? 1.0f : 0.3f;
  const std::vector<float> left = speech(peak, 4);
  const std::vector<float> right = speech(0.8f * peak, 5);
  const velto::CompressorParams& params = velto::tuning::kCompressor;
  velto::OutputCompressor a(velto::kSampleRate, &params), b(velto::kSampleRate, &params);
  std::vector<float> l(kBlockFrames), r(kBlockFrames);
  int64_t i = 0;
  for (auto _ : state) {
    std::copy_n(block(left, i), kBlockFrames, l.data());
    std::copy_n(block(right, i), kBlockFrames, r.data());
    ++i;
    velto::OutputCompressor::processPair(a, b, l, r);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  velto_bench::reportPerBlock(state);
}
BENCHMARK(BM_Compressors)->ArgName("loud")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
