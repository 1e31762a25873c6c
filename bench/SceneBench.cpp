// Cost of finding a source's state among its keyframes, once per block: it
// must not grow with the number of keyframes (a million-keyframe scene of
// 1000 s runs 100000 blocks).
#include <benchmark/benchmark.h>

#include "Scene.h"

namespace {

using velto::render::Keyframe;
using velto::render::SourceSpec;
using velto::render::SourceState;

void BM_SceneStateAt(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  SourceSpec spec;
  for (size_t i = 0; i < count; ++i) {
    SourceState s;
    s.azimuth = static_cast<float>(i % 360);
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

}  // namespace

BENCHMARK_MAIN();
