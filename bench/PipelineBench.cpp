// Cost per 10 ms block of one instance (optimised and straightforward
// builds), of each stage alone and of many instances in turn; before the
// timings, the heap each instance holds and the largest output difference
// between the two builds, written as JSON to the file named by
// VELTO_BENCH_REPORT (or printed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSignal.h"
#include "BuildComparison.h"
#include "HeapCounter.h"
#include "PipelineApi.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto_bench {
namespace {

constexpr int kManyInstances = 64;     // instances served in turn, cold caches

const Api* const kApis[] = {&kOptimised, &kStraightforward};

struct StageInfo { Stage stage; const char* name; };
const StageInfo kStages[] = {{Stage::kMask, "mask"}, {Stage::kBlur, "blur"}, {Stage::kAir, "air"},
                             {Stage::kEq, "eq"}, {Stage::kAnechoic, "anechoic"}, {Stage::kReverb, "reverb"},
                             {Stage::kCompressors, "compressors"}};

void timeBlocks(benchmark::State& state, Runner& runner, Level level) {
  std::vector<float> left(kBlock), right(kBlock);
  int64_t i = 0;
  for (int w = 0; w < 50; ++w) runner.process(block(i++, level), left.data(), right.data());
  for (auto _ : state) {
    runner.process(block(i++, level), left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  reportPerBlock(state);
}

void BM_Pipeline(benchmark::State& state, const Api* api, Scene scene, Level level) {
  timeBlocks(state, *api->pipeline(scene), level);
}

// Many instances in turn, as a server rendering a large call runs them: each
// block finds the instance's state out of the nearer caches.
void BM_PipelineMany(benchmark::State& state, const Api* api, Scene scene) {
  std::vector<std::unique_ptr<Runner>> runners;
  for (int k = 0; k < kManyInstances; ++k) runners.push_back(api->pipeline(scene));
  std::vector<float> left(kBlock), right(kBlock);
  int64_t i = 0;
  for (auto& r : runners)
    for (int w = 0; w < 5; ++w) r->process(block(i++), left.data(), right.data());
  for (auto _ : state) {
    for (auto& r : runners) r->process(block(i++), left.data(), right.data());
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  reportPerBlock(state, kManyInstances);
}

void BM_Stage(benchmark::State& state, const Api* api, Stage stage, Level level) {
  timeBlocks(state, *api->stage(stage), level);
}

// Heap bytes one more instance holds once configured and run, and what a
// first instance built beyond that for the process to share (nothing in the
// module's build: its shared tables exist from the library's load).
struct Heap { std::size_t instance; std::size_t shared; };

Heap heapOf(const Api& api, Scene scene) {
  std::vector<float> left(kBlock), right(kBlock);
  block(0);  // the test signals are the benchmark's, not the instance's
  const std::size_t before_first = liveHeapBytes();
  auto first = api.pipeline(scene);
  first->process(block(0), left.data(), right.data());
  const std::size_t after_first = liveHeapBytes();
  auto second = api.pipeline(scene);
  second->process(block(0), left.data(), right.data());
  const std::size_t after_second = liveHeapBytes();
  const std::size_t instance = after_second - after_first;
  const std::size_t first_total = after_first - before_first;
  return {instance, first_total > instance ? first_total - instance : 0};
}

void writeReport() {
  std::string json = "{\n  \"scenes\": {\n";
  bool first = true;
  for (const SceneInfo& s : kScenes) {
    const Heap ours = heapOf(kOptimised, s.scene);
    const Heap ref = heapOf(kStraightforward, s.scene);
    const Difference d = compare(kOptimised.pipeline(s.scene), kStraightforward.pipeline(s.scene));
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s    \"%s\": {\"heap_optimised\": %zu, \"shared_optimised\": %zu, \"heap_straightforward\": %zu,"
                  " \"shared_straightforward\": %zu, \"max_difference\": %.6g, \"reference_peak\": %.6g,"
                  " \"difference_db\": %.2f}",
                  first ? "" : ",\n", s.name, ours.instance, ours.shared, ref.instance, ref.shared, d.max_abs,
                  d.peak, std::isfinite(d.db) ? d.db : -999.0);
    json += line;
    first = false;
  }
  // The flat mask alone: this build skips its transform pair, the
  // reference runs it (both are otherwise the same products bit for bit).
  const Difference flat = compare(kOptimised.stage(Stage::kMask), kStraightforward.stage(Stage::kMask));
  char line[256];
  std::snprintf(line, sizeof line,
                "\n  },\n  \"flat_mask\": {\"max_difference\": %.6g, \"reference_peak\": %.6g, \"difference_db\": %.2f},",
                flat.max_abs, flat.peak, std::isfinite(flat.db) ? flat.db : -999.0);
  json += line;
  json += "\n  \"kernel\": \"";
  json += velto::SpectrumMultiplier::kernelName();
  json += "\"\n}\n";
  if (const char* path = std::getenv("VELTO_BENCH_REPORT")) {
    if (std::FILE* f = std::fopen(path, "w")) {
      std::fputs(json.c_str(), f);
      std::fclose(f);
      return;
    }
  }
  std::fputs(json.c_str(), stdout);
}

void registerBenchmarks() {
  for (const Api* api : kApis) {
    for (const SceneInfo& s : kScenes) {
      benchmark::RegisterBenchmark((std::string("pipeline/") + api->name + "/" + s.name).c_str(), BM_Pipeline, api,
                                   s.scene, Level::kTalking);
    }
    benchmark::RegisterBenchmark((std::string("pipeline/") + api->name + "/default_loud").c_str(), BM_Pipeline,
                                 api, Scene::kDefault, Level::kLoud);
    for (const SceneInfo& s : kScenes) {
      benchmark::RegisterBenchmark((std::string("many/") + api->name + "/" + s.name).c_str(), BM_PipelineMany,
                                   api, s.scene);
    }
    for (const StageInfo& s : kStages) {
      if (api->stage(s.stage) == nullptr) continue;
      benchmark::RegisterBenchmark((std::string("stage/") + api->name + "/" + s.name).c_str(), BM_Stage, api,
                                   s.stage, Level::kTalking);
    }
    benchmark::RegisterBenchmark((std::string("stage/") + api->name + "/compressors_loud").c_str(), BM_Stage, api,
                                 Stage::kCompressors, Level::kLoud);
  }
  // The loud talker, where the logarithms and powers weigh, with the C
  // library's: the cost of the module's own beside it.
  benchmark::RegisterBenchmark("pipeline/platform_maths/default", BM_Pipeline, &kPlatformMaths, Scene::kDefault,
                               Level::kTalking);
  benchmark::RegisterBenchmark("pipeline/platform_maths/default_loud", BM_Pipeline, &kPlatformMaths,
                               Scene::kDefault, Level::kLoud);
  benchmark::RegisterBenchmark("stage/platform_maths/compressors_loud", BM_Stage, &kPlatformMaths,
                               Stage::kCompressors, Level::kLoud);
}

}  // namespace
}  // namespace velto_bench

int main(int argc, char** argv) {
  // --kernel=NAME: time the pipeline on that spectrum kernel instead of the best.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--kernel=")) continue;
    if (!velto::SpectrumMultiplier::select(arg.substr(9))) {
      std::fprintf(stderr, "%s: this CPU or build has no spectrum kernel '%s'\n", argv[0], argv[i] + 9);
      return 1;
    }
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    --i;
  }
  velto_bench::writeReport();
  velto_bench::registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
