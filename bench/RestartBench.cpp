// What a front end pays on its audio thread to start a talker's stream
// again (a discontinuity, a flushing seek) at each host rate: a new session
// built in place of the old one, as the GStreamer element did, against
// reset() on the session that played; beside them libsoxr's own
// soxr_clear, which frees its resampler and builds it again on the next
// call. The heap calls per restart are counted (allocations/restart).
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSignal.h"
#include "HeapCounter.h"
#include "session/HostSession.h"

namespace {

using velto::session::BlurStage;
using velto::session::HostSession;

// A GStreamer element's 10 ms buffer at the rate.
int32_t bufferFrames(double rate_hz) { return static_cast<int32_t>(rate_hz / 100.0); }

// A session that has played a second of speech-like noise.
std::unique_ptr<HostSession> playedSession(double rate_hz, std::vector<float>& left, std::vector<float>& right) {
  auto session = std::make_unique<HostSession>(rate_hz, BlurStage::kBuilt);
  session->settings().azimuth_deg = 60.0f;
  session->settings().reverb = true;
  const std::vector<float> speech = velto_bench::speechNoise(static_cast<std::size_t>(rate_hz), 0.3f, 7);
  left.resize(speech.size());
  right.resize(speech.size());
  session->process(speech.data(), left.data(), right.data(), static_cast<int32_t>(speech.size()));
  return session;
}

void reportAllocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations/restart"] = benchmark::Counter(
      static_cast<double>(velto_bench::heapAllocations() - before) / static_cast<double>(state.iterations()));
}

// Before: the element built a new session (at 44.1 and 96 kHz the
// resamplers' lead is measured on a second of silence) and dropped the old.
void BM_RestartByNewSession(benchmark::State& state) {
  const double rate_hz = static_cast<double>(state.range(0));
  std::vector<float> left, right;
  std::unique_ptr<HostSession> session = playedSession(rate_hz, left, right);
  const std::size_t before = velto_bench::heapAllocations();
  for (auto _ : state) {
    session = std::make_unique<HostSession>(rate_hz, BlurStage::kBuilt);
    benchmark::DoNotOptimize(session.get());
  }
  reportAllocations(state, before);
}

// After: reset() and the first 10 ms buffer after it, which carries the
// engine's own restart (it waits for its next block's settings); the plain
// buffer is timed below, the restart is the difference.
void BM_RestartByReset(benchmark::State& state) {
  const double rate_hz = static_cast<double>(state.range(0));
  std::vector<float> left, right;
  std::unique_ptr<HostSession> session = playedSession(rate_hz, left, right);
  const std::vector<float> buffer(static_cast<std::size_t>(bufferFrames(rate_hz)), 0.1f);
  const std::size_t before = velto_bench::heapAllocations();
  for (auto _ : state) {
    session->reset();
    session->process(buffer.data(), left.data(), right.data(), bufferFrames(rate_hz));
    benchmark::DoNotOptimize(left.data());
  }
  reportAllocations(state, before);
}

void BM_BufferWithoutRestart(benchmark::State& state) {
  const double rate_hz = static_cast<double>(state.range(0));
  std::vector<float> left, right;
  std::unique_ptr<HostSession> session = playedSession(rate_hz, left, right);
  const std::vector<float> buffer(static_cast<std::size_t>(bufferFrames(rate_hz)), 0.1f);
  for (auto _ : state) {
    session->process(buffer.data(), left.data(), right.data(), bufferFrames(rate_hz));
    benchmark::DoNotOptimize(left.data());
  }
}

// libsoxr's clear on the two resamplers a session at the rate holds (mono
// in, stereo back, as the host half configures them), each then given a
// 10 ms buffer: the clear frees the resampler and the next call builds it.
void BM_SoxrClear(benchmark::State& state) {
  const double rate_hz = static_cast<double>(state.range(0));
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  const soxr_io_spec_t mono = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_io_spec_t split = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  soxr_error_t error = nullptr;
  soxr* to_engine = soxr_create(rate_hz, 48000.0, 1, &error, &mono, &quality, &runtime);
  soxr* to_host = soxr_create(48000.0, rate_hz, 2, &error, &split, &quality, &runtime);
  if (to_engine == nullptr || to_host == nullptr) {
    state.SkipWithError("soxr_create failed");
    return;
  }
  const int32_t frames = bufferFrames(rate_hz);
  std::vector<float> in(static_cast<std::size_t>(frames), 0.1f), engine(2048), left(4096), right(4096);
  const float* ears_in[2] = {engine.data(), engine.data()};
  float* ears_out[2] = {left.data(), right.data()};
  const std::size_t before = velto_bench::heapAllocations();
  for (auto _ : state) {
    soxr_clear(to_engine);
    soxr_clear(to_host);
    std::size_t used = 0, made = 0, back = 0;
    soxr_process(to_engine, in.data(), in.size(), &used, engine.data(), engine.size(), &made);
    soxr_process(to_host, ears_in, 480, &used, ears_out, left.size(), &back);
    benchmark::DoNotOptimize(back);
  }
  reportAllocations(state, before);
  soxr_delete(to_host);
  soxr_delete(to_engine);
}

void rates(benchmark::internal::Benchmark* b) {
  b->Arg(48000)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_RestartByNewSession)->Apply(rates);
BENCHMARK(BM_RestartByReset)->Apply(rates);
BENCHMARK(BM_BufferWithoutRestart)->Apply(rates);
BENCHMARK(BM_SoxrClear)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
