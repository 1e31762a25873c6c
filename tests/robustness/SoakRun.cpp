// Soak: one instance driven for a long stretch of audio (360,000 blocks, one
// hour, by default) faster than real time, its settings changed at random
// every few blocks, with silences, loud passages and the odd garbage block.
// Fails when an output sample is not finite or exceeds the bound, when
// anything is allocated after the warm-up (the blur stage built, every
// direction set once), or when the heap in use then grows by more than
// --max-heap-growth bytes (default 0; not checked in sanitizer builds, whose
// allocators count their own bookkeeping). Reports the cost per block in the
// first and the last minute (which replay one script from the same settings),
// the heap and the resident and peak memory; --max-drift makes a cost drift
// beyond the given ratio a failure too (for runs on a quiet machine).
//
//   velto_soak [--blocks N] [--seed S] [--max-heap-growth B] [--max-drift R]
#if defined(_WIN32)
// The process's memory from Windows (psapi), the heap from the CRT's walk.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <malloc.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/Signals.h"
#include "support/AllocationCounter.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTO_SANITIZER_ALLOCATOR 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

using velto::test::CallbackDriver;
using velto::test::Xorshift;

constexpr long kBlocksPerMinute = 6000;
constexpr float kOutputBound = 32.0f;  // 30 dB above full scale; the compressors keep real output far below

#if defined(_WIN32)
PROCESS_MEMORY_COUNTERS memoryCounters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) counters = {};
  return counters;
}

long residentKib() { return static_cast<long>(memoryCounters().WorkingSetSize / 1024); }
long peakResidentKib() { return static_cast<long>(memoryCounters().PeakWorkingSetSize / 1024); }

// The CRT heap's blocks in use, walked (the CRT keeps no running total).
long long heapInUse() {
  _HEAPINFO entry{};
  long long bytes = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) bytes += static_cast<long long>(entry._size);
  }
  return bytes;
}
#else
// Read with plain system calls: stdio would allocate on the heap being watched.
long residentKib() {
  char text[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  long pages_total = 0, pages_resident = 0;
  if (n <= 0 || std::sscanf(text, "%ld %ld", &pages_total, &pages_resident) != 2) return 0;
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes allocated and not yet freed, from whichever allocator owns the heap.
long long heapInUse() {
#if defined(VELTO_SANITIZER_ALLOCATOR)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

long peakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
#endif

// Random settings, mostly plausible, sometimes out of range or garbage.
void changeSettings(const CallbackDriver& driver, void* h, Xorshift& rng) {
  const uint32_t what = rng.next() % 8;
  const bool garbage = rng.next() % 50 == 0;
  const float junk = (rng.next() & 1) ? std::numeric_limits<float>::quiet_NaN() : 1e30f;
  switch (what) {
    case 0:
    case 1:
      driver.setPosition(h, garbage ? junk : rng.uniform(-360.0f, 720.0f), rng.uniform(-95.0f, 95.0f));
      break;
    case 2: driver.setDistance(h, garbage ? junk : rng.uniform(0.2f, 50.0f)); break;
    case 3: driver.setMaskAngle(h, garbage ? junk : rng.uniform(-200.0f, 400.0f)); break;
    case 4: driver.setReverbGain(h, garbage ? junk : rng.uniform(-0.2f, 1.2f)); break;
    default: driver.setFlag(h, static_cast<int32_t>(rng.next() % 3), rng.next() & 1); break;
  }
}

void resetSettings(const CallbackDriver& driver, void* h) {
  driver.setPosition(h, 0.0f, 0.0f);
  driver.setDistance(h, 1.0f);
  driver.setMaskAngle(h, 0.0f);
  driver.setReverbGain(h, 1.0f);
  driver.setFlag(h, VELTO_FLAG_REVERB, false);
  driver.setFlag(h, VELTO_FLAG_BLUR, false);
  driver.setFlag(h, VELTO_FLAG_AIR_ABSORB, true);
}

// Talk spurts, silences (long enough for the recursive states to decay into
// the subnormal range) and, rarely, a decoder's garbage.
void nextInput(std::vector<float>& in, Xorshift& rng, long block) {
  const long phase = (block / 300) % 4;  // 3 s passages
  if (phase == 3) {
    std::fill(in.begin(), in.end(), 0.0f);
  } else {
    const float amplitude = phase == 2 ? 1.0f : 0.2f;
    for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) in[i] = amplitude * rng.bipolar();
  }
  if (rng.next() % 2000 == 0) in[rng.next() % VELTO_BLOCK_FRAMES] = std::numeric_limits<float>::infinity();
}

}  // namespace

int main(int argc, char** argv) {
  long blocks = 360000;
  uint32_t seed = 1;
  long long max_heap_growth = 0;
  double max_drift = 0.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--blocks") blocks = std::atol(argv[i + 1]);
    else if (flag == "--seed") seed = static_cast<uint32_t>(std::atol(argv[i + 1]));
    else if (flag == "--max-heap-growth") max_heap_growth = std::atoll(argv[i + 1]);
    else if (flag == "--max-drift") max_drift = std::atof(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const long window = std::min(kBlocksPerMinute, std::max(1L, blocks / 2));

  // The stages' diagnostics go to standard output; its buffer is allocated on
  // first use, so it is used first here.
  std::printf("soak: %ld blocks, seed %u\n", blocks, seed);
  std::fflush(stdout);
  const CallbackDriver driver(&velto::ModuleCallback);
  Xorshift rng(seed);
  void* h = driver.create();
  if (h == nullptr) {
    std::fprintf(stderr, "create failed\n");
    return 1;
  }
  // The two allocations an instance may make after construction, made now.
  driver.setFlag(h, VELTO_FLAG_BLUR, true);
  driver.setFlag(h, VELTO_FLAG_BLUR, false);
  for (int el = -90; el <= 90; ++el)
    for (int az = 0; az < 360; ++az) driver.setPosition(h, static_cast<float>(az), static_cast<float>(el));
  std::vector<float> in(VELTO_BLOCK_FRAMES), left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  // The counter's thread-local state made before the heap is measured: where
  // thread_local storage comes from the heap on first use (mingw's emulated
  // TLS), the counter's first use would count as growth.
  { const velto::test::AllocationCounter warm_up; }
  const long long heap_start = heapInUse();
  std::size_t allocations = 0, frees = 0;
  velto::test::AllocationCounter counter;
  double first_ns = 0.0, last_ns = 0.0;
  long rss_after_first_window = 0;
  float peak_output = 0.0f;
  long next_change = 0;
  int failures = 0;

  for (long b = 0; b < blocks; ++b) {
    // The first and the last window replay the same script from the same
    // settings, so that their costs differ only by the instance's age.
    const long last_window_start = blocks - window;
    if (b == 0 || b == last_window_start) {
      resetSettings(driver, h);
      rng = Xorshift(seed);
      next_change = b;
    }
    const long script_block = b >= last_window_start ? b - last_window_start : b;
    if (b == next_change) {
      changeSettings(driver, h, rng);
      next_change = b + 1 + static_cast<long>(rng.next() % 8);
    }
    nextInput(in, rng, script_block);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = driver.process(h, in.data(), left.data(), right.data());
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    if (b < window) first_ns += ns;
    if (b >= blocks - window) last_ns += ns;
    if (b == window - 1) rss_after_first_window = residentKib();

    if (result != 0) {
      if (failures++ < 10) std::fprintf(stderr, "block %ld: result %d\n", b, result);
      continue;
    }
    for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
      const float m = std::max(std::fabs(left[i]), std::fabs(right[i]));
      if (!(m <= kOutputBound)) {
        if (failures++ < 10) std::fprintf(stderr, "block %ld sample %d: output %g / %g\n", b, i, left[i], right[i]);
        break;
      }
      peak_output = std::max(peak_output, m);
    }
  }
  const long long heap_end = heapInUse();
  allocations = counter.allocations();
  frees = counter.frees();
  driver.destroy(h);

  const long rss_end = residentKib();
  const double first_us = first_ns / window / 1000.0, last_us = last_ns / window / 1000.0;
  const double drift = last_us / first_us;
  std::printf("\nblocks %ld (%.1f min of audio)\n", blocks, blocks / double(kBlocksPerMinute));
  std::printf("cost per block: first %ld blocks %.2f us, last %ld blocks %.2f us (ratio %.3f)\n", window, first_us,
              window, last_us, drift);
  std::printf("memory: heap in use %lld bytes at start, %lld at end; resident after first window %ld KiB, "
              "at end %ld KiB, peak %ld KiB\n",
              heap_start, heap_end, rss_after_first_window, rss_end,
              std::max({peakResidentKib(), rss_after_first_window, rss_end}));
  std::printf("allocations %zu, frees %zu after the warm-up%s\n", allocations, frees,
              velto::test::AllocationCounter::countsMalloc() ? "" : " (operator new and delete only)");
  std::printf("peak output magnitude %.4f\n", peak_output);
  if (allocations != 0 || frees != 0) ++failures;

#if defined(VELTO_SANITIZER_ALLOCATOR)
  (void)max_heap_growth;
#else
  if (heap_end - heap_start > max_heap_growth) {
    std::fprintf(stderr, "heap in use grew by %lld bytes\n", heap_end - heap_start);
    ++failures;
  }
#endif
  if (max_drift > 0.0 && drift > max_drift) {
    std::fprintf(stderr, "cost per block drifted by %.3f\n", drift);
    ++failures;
  }
  std::printf("%s\n", failures == 0 ? "PASS" : "FAIL");
  return failures == 0 ? 0 : 1;
}
