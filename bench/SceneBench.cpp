// Cost of finding a source's state among its keyframes, once per block: it
// must not grow with the number of keyframes (a million-keyframe scene of
// 1000 s runs 100000 blocks). Cost of reading a scene: linear in its
// keyframes (the JSON tree once read grew with the square of the objects).
#include <benchmark/benchmark.h>

#include <string>

#include "Scene.h"
#include "SceneReader.h"

namespace {

using velto::render::Keyframe;
using velto::render::SourceSpec;
using velto::render::SourceState;

void BM_SceneStateAt(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  SourceSpec spec;
  for (size_t i = 0; i < count; ++i) {
    SourceState s;
    s.azimuth_deg = static_cast<float>(i % 360);
    spec.keyframes.push_back(Keyframe{static_cast<double>(i), s});
  }
  // Times walk through the whole span as a render does, block after block.
  const double span = static_cast<double>(count - 1);
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(spec.stateAt(t));
    t += span / 100000.0;
    if (t > span) t = 0.0;
  }
}
BENCHMARK(BM_SceneStateAt)->Arg(2)->Arg(1000)->Arg(1000000);

// One source of n keyframes, each moving the azimuth and distance, read from
// text already in memory; reported per byte and fitted against n.
void BM_SceneRead(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::string text = R"({"sources": [{"name": "walker", "signal": "noise", "duration": 1, "keyframes": [)";
  for (size_t i = 0; i < count; ++i) {
    text += (i == 0 ? "" : ", ") + std::string(R"({"time": )") + std::to_string(static_cast<double>(i) / 100.0) +
            R"(, "azimuth": )" + std::to_string(i % 360) + R"(, "distance": )" + std::to_string(1 + i % 5) + "}";
  }
  text += "]}]}";
  for (auto _ : state) benchmark::DoNotOptimize(velto::render::parseScene(text, "bench.json", ""));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SceneRead)->RangeMultiplier(10)->Range(100, 1000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
