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
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSignal.h"
#include "HeapCounter.h"
#include "PipelineApi.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto_bench {
namespace {

constexpr int kBlock = 480;
constexpr int kSignalBlocks = 400;     // 4 s: 3 s at talking level, then 1 s loud
constexpr int kLoudFromBlock = 300;
constexpr int kCompareBlocks = 1200;   // 12 s compared between the builds
constexpr int kManyInstances = 64;     // instances served in turn, cold caches

const Api* const kApis[] = {&kOptimised, &kStraightforward};

struct SceneInfo { Scene scene; const char* name; };
const SceneInfo kScenes[] = {{Scene::kDefault, "default"}, {Scene::kReverb, "reverb"},
                             {Scene::kBlur, "blur"}, {Scene::kMoving, "moving"}};
struct StageInfo { Stage stage; const char* name; };
const StageInfo kStages[] = {{Stage::kMask, "mask"}, {Stage::kBlur, "blur"}, {Stage::kAir, "air"},
                             {Stage::kEq, "eq"}, {Stage::kAnechoic, "anechoic"}, {Stage::kReverb, "reverb"},
                             {Stage::kCompressors, "compressors"}};

// Speech-like test signals: noise under a 4 Hz syllable envelope. At talking
// level the peaks reach about 0.3 and the output stays under the compressors'
// threshold, as a talker's normally does; the loud signal, 12 dB hotter
// (peaks near 4.0), keeps the compressors in gain reduction from syllable to
// syllable (at 1.0 the rendered output still peaked at 0.70, under the
// -3 dBFS threshold). The comparison between the builds
// alternates three seconds of talking with one loud second, so that every
// path of both builds is exercised.
enum class Level { kTalking, kLoud, kMixed };

std::vector<float> makeSignal(Level level_kind) {
  std::vector<float> x(static_cast<std::size_t>(kSignalBlocks) * kBlock);
  std::mt19937 rng(20240601);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const bool loud = level_kind == Level::kLoud ||
                      (level_kind == Level::kMixed && n >= static_cast<std::size_t>(kLoudFromBlock) * kBlock);
    const float level = loud ? 4.0f : 0.3f;
    const float envelope = 0.55f + 0.45f * std::sin(2.0f * 3.14159265f * 4.0f * n / 48000.0f);
    x[n] = level * envelope * noise(rng);
  }
  return x;
}

const float* block(int64_t i, Level level = Level::kTalking) {
  static const std::vector<float> signals[] = {makeSignal(Level::kTalking), makeSignal(Level::kLoud),
                                               makeSignal(Level::kMixed)};
  return signals[static_cast<int>(level)].data() + (i % kSignalBlocks) * kBlock;
}

// Times one runner block by block, after a warm-up of 50 blocks.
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

// Heap bytes one more instance holds once configured and run, after a first
// instance has built what the process shares (the HRIR cell map, the room
// response spectra).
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

// Largest sample difference between the builds over both output channels,
// in dB relative to the reference output's peak.
struct Difference { double max_abs; double peak; double db; };

Difference compare(std::unique_ptr<Runner> ours, std::unique_ptr<Runner> ref) {
  std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
  double max_abs = 0.0, peak = 0.0;
  for (int b = 0; b < kCompareBlocks; ++b) {
    ours->process(block(b, Level::kMixed), l1.data(), r1.data());
    ref->process(block(b, Level::kMixed), l2.data(), r2.data());
    for (int j = 0; j < kBlock; ++j) {
      max_abs = std::max({max_abs, std::fabs(double(l1[j]) - l2[j]), std::fabs(double(r1[j]) - r2[j])});
      peak = std::max({peak, std::fabs(double(l2[j])), std::fabs(double(r2[j]))});
    }
  }
  const double db = max_abs > 0.0 ? 20.0 * std::log10(max_abs / peak) : -std::numeric_limits<double>::infinity();
  return {max_abs, peak, db};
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
