// The LV2 plug-in's cost per 10 ms of audio under hosts calling with 32 to
// 1024 frames, at 48 kHz (block adapter only) and at 44.1 and 96 kHz (with
// the resampling pair), next to the engine's own cost per 480-frame block.
// Names: lv2/plugin/<rate>/<frames per call>, lv2/module/48000/480.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchSignal.h"
#include "Descriptor.h"
#include "session/SettingsHandOver.h"
#include "Ports.h"
#include "engine/SpatialAudioProcessor.h"

namespace {

using velto::lv2::descriptor;

// Four seconds of noise under a 4 Hz syllable envelope, peaking near 0.3.
const std::vector<float>& talker() {
  static const std::vector<float> x = velto_bench::speechNoise(4 * 48000, 0.3f, 20240601);
  return x;
}

// us_per_block: microseconds per 10 ms of audio at the host's rate.
void perTenMilliseconds(benchmark::State& state, double frames_per_iteration, double rate_hz) {
  velto_bench::reportPerBlock(state, frames_per_iteration / (rate_hz / 100.0));
}

void BM_Plugin(benchmark::State& state, double rate_hz, uint32_t frames) {
  const LV2_Descriptor& d = descriptor();
  LV2_Handle h = d.instantiate(&d, rate_hz, "", nullptr);
  if (h == nullptr) {
    state.SkipWithError("instantiate failed");
    return;
  }
  float controls[velto::lv2::kPortCount] = {0, 0, 0, 0.0f, 0.0f, 1.0f, 180.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  for (uint32_t p = velto::lv2::kPortAzimuth; p < velto::lv2::kPortCount; ++p) d.connect_port(h, p, &controls[p]);
  d.activate(h);
  const std::vector<float>& in = talker();
  std::vector<float> left(frames), right(frames);
  d.connect_port(h, velto::lv2::kPortLeft, left.data());
  d.connect_port(h, velto::lv2::kPortRight, right.data());
  size_t at = 0;
  const auto call = [&] {
    if (at + frames > in.size()) at = 0;
    d.connect_port(h, velto::lv2::kPortInput, const_cast<float*>(in.data() + at));
    d.run(h, frames);
    at += frames;
  };
  for (int w = 0; w < 100; ++w) call();
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  perTenMilliseconds(state, frames, rate_hz);
  d.deactivate(h);
  d.cleanup(h);
}

void BM_Module(benchmark::State& state) {
  // Set as the plug-in's first block sets it from its default controls.
  velto::SpatialAudioProcessor engine;
  velto::session::SettingsHandOver().apply(velto::session::SourceSettings{}, engine);
  const std::vector<float>& in = talker();
  std::vector<float> left(480), right(480);
  size_t at = 0;
  for (auto _ : state) {
    if (at + 480 > in.size()) at = 0;
    engine.process(in.data() + at, left.data(), right.data(), 480);
    at += 480;
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  perTenMilliseconds(state, 480, 48000.0);
}

const int registered = [] {
  benchmark::RegisterBenchmark("lv2/module/48000/480", BM_Module);
  for (double rate : {48000.0, 44100.0, 96000.0}) {
    const std::string name = "lv2/plugin/" + std::to_string(static_cast<int>(rate));
    for (uint32_t frames : {32u, 64u, 128u, 256u, 480u, 1024u})
      benchmark::RegisterBenchmark((name + "/" + std::to_string(frames)).c_str(), BM_Plugin, rate, frames);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
