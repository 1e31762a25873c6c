// The memory one instance touches per block, for scripts/touched.py to count
// under valgrind's lackey: a first instance builds what the process shares,
// then the heap blocks of a second one are logged, and each of its blocks
// starts with a store to a marker word. Prints "marker <address>",
// "heap <bytes>" and one "block <address> <bytes>" per heap block, then runs.
// Usage: velto_touch_meter default|reverb [blocks]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchSignal.h"
#include "HeapCounter.h"
#include "dsp/DenormalGuard.h"
#include "engine/SpatialAudioProcessor.h"
#include "velto/spatial_audio_extension.h"

namespace {

constexpr int kBlock = VELTO_BLOCK_FRAMES;
constexpr int kWarmUpBlocks = 20;  // past the convolvers' fade in from silence

volatile uint64_t g_marker = 0;

std::unique_ptr<velto::SpatialAudioProcessor> configured(bool reverb) {
  auto p = std::make_unique<velto::SpatialAudioProcessor>();
  p->setPosition(20.0f, 0.0f);  // the benchmarks' front-zone talker
  p->setDistance(2.0f);
  p->setFlag(velto::SpatialAudioProcessor::kReverbFlag, reverb);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "default") != 0 && std::strcmp(argv[1], "reverb") != 0)) {
    std::fprintf(stderr, "usage: velto_touch_meter default|reverb [blocks]\n");
    return 2;
  }
  const bool reverb = std::strcmp(argv[1], "reverb") == 0;
  const int blocks = argc > 2 ? std::atoi(argv[2]) : 16;
  const std::vector<float> x = velto_bench::speechNoise(static_cast<std::size_t>(kWarmUpBlocks + blocks) * kBlock,
                                                         0.3f, 20240601);
  std::vector<float> left(kBlock), right(kBlock);
  const velto::DenormalGuard guard;

  auto first = configured(reverb);
  for (int b = 0; b < kWarmUpBlocks; ++b) first->process(&x[b * kBlock], left.data(), right.data(), kBlock);

  const std::size_t before = velto_bench::liveHeapBytes();
  velto_bench::startHeapLog();
  auto talker = configured(reverb);
  velto_bench::stopHeapLog();
  const std::size_t heap = velto_bench::liveHeapBytes() - before;
  static velto_bench::HeapBlock log[velto_bench::kMaxLoggedBlocks];
  const std::size_t n = velto_bench::loggedHeapBlocks(log, velto_bench::kMaxLoggedBlocks);
  if (velto_bench::heapLogOverflowed()) {
    std::fprintf(stderr, "velto_touch_meter: more heap blocks than the log holds\n");
    return 1;
  }
  std::printf("marker %p\nheap %zu\n", static_cast<const void*>(const_cast<uint64_t*>(&g_marker)), heap);
  for (std::size_t i = 0; i < n; ++i) std::printf("block %p %zu\n", log[i].begin, log[i].size);
  std::fflush(stdout);

  for (int b = 0; b < kWarmUpBlocks; ++b) talker->process(&x[b * kBlock], left.data(), right.data(), kBlock);
  for (int b = 0; b < blocks; ++b) {
    g_marker = static_cast<uint64_t>(b) + 1;
    talker->process(&x[(kWarmUpBlocks + b) * kBlock], left.data(), right.data(), kBlock);
  }
  g_marker = 0;
  return 0;
}
