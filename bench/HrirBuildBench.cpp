// Building the HRIR table from a SOFA set at run time, as a front end does
// for a listener's own set: the whole procedure from the file's contents in
// memory (KEMAR, 710 directions of 512 taps at 44.1 kHz) to the 8754 records
// and the cell runs, on one core. The contents are read once, outside the
// timing; the parse by libmysofa, the resampling and the neighbour search are
// inside it.
#include <benchmark/benchmark.h>

#include <vector>

#include "data/hrir/HrirTableBuilder.h"

namespace velto::data::hrir {
namespace {

void BM_BuildKemarTable(benchmark::State& state) {
  const std::vector<char> contents = SofaSet::readFile(VELTO_HRIR_SOFA_PATH);
  for (auto _ : state) {
    HrirTable table = buildHrirTable(contents.data(), contents.size(), "kemar.sofa");
    benchmark::DoNotOptimize(table.responses.data());
  }
  state.SetLabel("KEMAR, 8754 records");
}
BENCHMARK(BM_BuildKemarTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The set alone: libmysofa's parse, the checks, the resampling to 48 kHz and
// the neighbourhood of every measurement.
void BM_ReadKemarSet(benchmark::State& state) {
  const std::vector<char> contents = SofaSet::readFile(VELTO_HRIR_SOFA_PATH);
  for (auto _ : state) {
    const SofaSet set(contents.data(), contents.size(), "kemar.sofa");
    benchmark::DoNotOptimize(set.left(0));
  }
}
BENCHMARK(BM_ReadKemarSet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::data::hrir

BENCHMARK_MAIN();
