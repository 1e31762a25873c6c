// A conference: N instances processed in turn on one core, as a mixing host
// or a server runs them, against OpenAL Soft with the same N sources in the
// same run (conference/<scene>/<N>, conference/openal/<N>: us per talker
// per block); and the talkers sustained in real time by 1, 4, 8 and all
// cores, each thread owning its own instances or its own OpenAL device
// (throughput/<kind>/<threads>: the realtime_talkers counter).
//
// The host half's mixer beside them (mix/<rate>/<scene>/<N>: us per talker
// per 10 ms of host audio): talkers added to one session::Conference, at
// 48 kHz and at 44.1 kHz (each talker's input resampled once, the mix once),
// with the room per talker or shared; and OpenAL Soft with one reverb slot
// that every source sends to (mix/openal_shared_room/<N>).
//
// Thread t runs on core BENCH_CPU + t (wrapping), core 0 on without it, so
// the one-core rows run on the core the other programs are pinned to.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSignal.h"
#include "OpenAlLoopback.h"
#include "dsp/DenormalGuard.h"
#include "engine/SpatialAudioProcessor.h"
#include "session/Conference.h"
#include "velto/spatial_audio_extension.h"

namespace velto_bench {
namespace {

constexpr int kBlock = VELTO_BLOCK_FRAMES;
constexpr int kSignalBlocks = 400;  // 4 s of talker, each talker starting elsewhere in it
constexpr int kTalkersPerThread = 100;
constexpr double kThroughputSeconds = 1.0;
constexpr double kBlockSeconds = 0.01;

const float* talker(int64_t block) {
  static const std::vector<float> x = speechNoise(static_cast<std::size_t>(kSignalBlocks) * kBlock, 0.3f, 20240601);
  return x.data() + (block % kSignalBlocks) * kBlock;
}

enum class Scene { kDefault, kReverb };

// N talkers spread round the head at 2 m, air absorption on (the default).
class Conference {
 public:
  Conference(int talkers, Scene scene) : left_(kBlock), right_(kBlock) {
    for (int k = 0; k < talkers; ++k) {
      auto p = std::make_unique<velto::SpatialAudioProcessor>();
      p->setPosition(360.0f * static_cast<float>(k) / static_cast<float>(talkers), 0.0f);
      p->setDistance(2.0f);
      p->setFlag(velto::SpatialAudioProcessor::kReverbFlag, scene == Scene::kReverb);
      talkers_.push_back(std::move(p));
    }
    for (int w = 0; w < 5; ++w) processAll();
  }

  int size() const { return static_cast<int>(talkers_.size()); }

  // One block of every talker, in turn.
  void processAll() {
    const velto::DenormalGuard guard;
    for (std::size_t k = 0; k < talkers_.size(); ++k) {
      talkers_[k]->process(talker(block_ + static_cast<int64_t>(k) * 7), left_.data(), right_.data(), kBlock);
    }
    ++block_;
    benchmark::DoNotOptimize(left_.data());
    benchmark::ClobberMemory();
  }

 private:
  std::vector<std::unique_ptr<velto::SpatialAudioProcessor>> talkers_;
  std::vector<float> left_, right_;
  int64_t block_ = 0;
};

int baseCore() {
  const char* cpu = std::getenv("BENCH_CPU");
  return cpu != nullptr && *cpu != '\0' ? std::atoi(cpu) : 0;
}

int coreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void pinTo(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core % coreCount(), &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void BM_Conference(benchmark::State& state, Scene scene) {
  pinTo(baseCore());
  Conference conference(static_cast<int>(state.range(0)), scene);
  for (auto _ : state) conference.processAll();
  reportPerBlock(state, conference.size());
}

void BM_OpenAlConference(benchmark::State& state) {
  pinTo(baseCore());
  const int sources = static_cast<int>(state.range(0));
  OpenAlLoopback peer(sources);
  if (!peer.error().empty()) {
    state.SkipWithError(peer.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(peer.render());
  reportPerBlock(state, sources);
}

enum class MixScene { kDefault, kOwnRooms, kSharedRoom };

// N talkers spread round the head at 2 m, as the conference above, through
// the host half's mixer at the host's rate; one iteration is 10 ms of host
// audio.
void BM_Mix(benchmark::State& state, double rate_hz, MixScene scene) {
  pinTo(baseCore());
  const auto talkers = static_cast<int32_t>(state.range(0));
  const auto room =
      scene == MixScene::kSharedRoom ? velto::session::Conference::Room::kShared : velto::session::Conference::Room::kPerTalker;
  velto::session::Conference conference(rate_hz, talkers, velto::session::BlurStage::kOnFirstUse, room);
  const auto frames = static_cast<int32_t>(rate_hz / 100.0);
  // The talker's signal at the host's rate: a block of it per talker, each
  // talker elsewhere in it (resampling noise needs no band limit to cost
  // what speech costs).
  const std::vector<float> signal = speechNoise(static_cast<std::size_t>(frames) * kSignalBlocks, 0.3f, 20240602);
  std::vector<const float*> in(static_cast<std::size_t>(talkers));
  for (int32_t k = 0; k < talkers; ++k) {
    const int32_t id = conference.add();
    velto::session::SourceSettings& s = conference.settings(id);
    s.azimuth_deg = 360.0f * static_cast<float>(k) / static_cast<float>(talkers);
    s.distance_m = 2.0f;
    s.reverb = scene != MixScene::kDefault;
  }
  std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  int64_t block = 0;
  const auto run = [&] {
    const velto::DenormalGuard guard;
    for (int32_t k = 0; k < talkers; ++k) {
      in[static_cast<std::size_t>(k)] = signal.data() + ((block + 7 * k) % kSignalBlocks) * frames;
    }
    conference.process(in.data(), left.data(), right.data(), frames);
    ++block;
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  };
  for (int w = 0; w < 5; ++w) run();
  for (auto _ : state) run();
  reportPerBlock(state, talkers);
}

void BM_OpenAlSharedRoom(benchmark::State& state) {
  pinTo(baseCore());
  const int sources = static_cast<int>(state.range(0));
  OpenAlLoopback peer(sources, true);
  if (!peer.error().empty()) {
    state.SkipWithError(peer.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(peer.render());
  reportPerBlock(state, sources);
}

// What one thread serves: kTalkersPerThread instances or sources.
enum class Kind { kDefault, kReverb, kOpenAl };

// Each thread builds its own talkers on its own core, then all of them run
// for the same wall-clock stretch; the blocks they finish, as talkers served
// in real time, are the result.
void BM_Throughput(benchmark::State& state, Kind kind) {
  const int threads = static_cast<int>(state.range(0));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false}, failed{false};
  std::vector<int64_t> blocks(static_cast<std::size_t>(threads), 0);
  const auto serve = [&](int t) {
    pinTo(baseCore() + t);
    std::unique_ptr<Conference> conference;
    std::unique_ptr<OpenAlLoopback> peer;
    if (kind == Kind::kOpenAl) {
      peer = std::make_unique<OpenAlLoopback>(kTalkersPerThread);
      if (!peer->error().empty()) failed = true;
    } else {
      conference = std::make_unique<Conference>(kTalkersPerThread, kind == Kind::kReverb ? Scene::kReverb : Scene::kDefault);
    }
    ready.fetch_add(1);
    while (!go.load()) std::this_thread::yield();
    int64_t done = 0;
    while (!stop.load(std::memory_order_relaxed) && !failed) {
      if (peer) {
        benchmark::DoNotOptimize(peer->render());
      } else {
        conference->processAll();
      }
      done += kTalkersPerThread;
    }
    blocks[static_cast<std::size_t>(t)] = done;
  };
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(serve, t);
    while (ready.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(kThroughputSeconds));
    stop = true;
    for (std::thread& th : pool) th.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    int64_t total = 0;
    for (int64_t b : blocks) total += b;
    state.counters["realtime_talkers"] = static_cast<double>(total) * kBlockSeconds / seconds;
  }
  if (failed) state.SkipWithError("no OpenAL Soft loopback device with HRTF");
  state.counters["threads"] = threads;
}

void registerBenchmarks() {
  for (const int n : {1, 10, 100, 1000}) {
    benchmark::RegisterBenchmark("conference/default", BM_Conference, Scene::kDefault)->Arg(n);
    benchmark::RegisterBenchmark("conference/reverb", BM_Conference, Scene::kReverb)->Arg(n);
    benchmark::RegisterBenchmark("conference/openal", BM_OpenAlConference)->Arg(n);
  }
  for (const int n : {100, 1000}) {
    benchmark::RegisterBenchmark("mix/48000/default", BM_Mix, 48000.0, MixScene::kDefault)->Arg(n);
    benchmark::RegisterBenchmark("mix/48000/own_rooms", BM_Mix, 48000.0, MixScene::kOwnRooms)->Arg(n);
    benchmark::RegisterBenchmark("mix/48000/shared_room", BM_Mix, 48000.0, MixScene::kSharedRoom)->Arg(n);
    benchmark::RegisterBenchmark("mix/openal_shared_room", BM_OpenAlSharedRoom)->Arg(n);
  }
  benchmark::RegisterBenchmark("mix/44100/default", BM_Mix, 44100.0, MixScene::kDefault)->Arg(100);
  benchmark::RegisterBenchmark("mix/44100/shared_room", BM_Mix, 44100.0, MixScene::kSharedRoom)->Arg(100);
  std::vector<int> counts = {1, 4, 8, coreCount()};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [](int c) { return c > coreCount(); }), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  for (const int threads : counts) {
    for (const auto& [kind, name] : {std::pair{Kind::kDefault, "default"}, std::pair{Kind::kReverb, "reverb"},
                                     std::pair{Kind::kOpenAl, "openal"}}) {
      benchmark::RegisterBenchmark((std::string("throughput/") + name).c_str(), BM_Throughput, kind)
          ->Arg(threads)
          ->Iterations(1)
          ->UseManualTime();
    }
  }
}

}  // namespace
}  // namespace velto_bench

int main(int argc, char** argv) {
  velto_bench::registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
