// The peer: OpenAL Soft rendering N mono HRTF sources through its loopback
// device at 48 kHz in 480-frame renders. The marginal cost of one source is
// the slope between N = 64 and N = 256 (scripts/bench.sh derives it).
#include <benchmark/benchmark.h>

#include "BenchSignal.h"
#include "OpenAlLoopback.h"

namespace {

void BM_OpenAlHrtf(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  velto_bench::OpenAlLoopback peer(sources);
  if (!peer.error().empty()) {
    state.SkipWithError(peer.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(peer.render());
  state.counters["sources"] = sources;
  velto_bench::reportPerBlock(state);
}
BENCHMARK(BM_OpenAlHrtf)->Arg(1)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
