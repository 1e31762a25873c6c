/*
 * Replaces the C library's allocation functions to keep a running total of live heap bytes and a
 * count of allocations. The entry points forward to the __libc_ allocator and use counted and
 * uncount to move the total by a block's usable size. While logging is on, new blocks also enter a
 * fixed array and freed ones leave it, so what remains is still live.
 */
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "support/LibcAllocators.h"

namespace {

std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_allocations{0};

// The log is written by the one thread that started it (the meter's only
// thread), so plain stores do.
std::atomic<bool> g_logging{false};
// A static array, because a growing container would itself call malloc and re-enter the counting.
velto_bench::HeapBlock g_log[velto_bench::kMaxLoggedBlocks];
std::size_t g_logged = 0;
bool g_log_overflowed = false;

void* counted(void* p) {
  if (p != nullptr) {
    // The usable size can be read again from the pointer alone, which is all that free receives.
    g_live_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_logging.load(std::memory_order_relaxed)) {
      if (g_logged < velto_bench::kMaxLoggedBlocks) {
        g_log[g_logged++] = {p, malloc_usable_size(p)};
      } else {
        g_log_overflowed = true;
      }
    }
  }
  return p;
}

void uncount(void* p) {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  if (g_logging.load(std::memory_order_relaxed)) {
    for (std::size_t i = 0; i < g_logged; ++i) {
      if (g_log[i].begin == p) {
        // The last entry fills the gap, so the log does not keep allocation order. A block from
        // before the log started is not found and changes nothing here.
        g_log[i] = g_log[--g_logged];
        break;
      }
    }
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void free(void* p) {
  // The size must be read while the block is still allocated.
  uncount(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t size) {
  uncount(p);
  void* q = __libc_realloc(p, size);
  // A failed realloc leaves the old block live, so its bytes go back on the total. A null result
  // for size 0 is no failure and falls through to counted, which ignores it.
  if (q == nullptr && size != 0) {
    if (p != nullptr) g_live_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return nullptr;
  }
  return counted(q);
}
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = counted(p);
  return 0;
}

}  // extern "C"

namespace velto_bench {

std::size_t liveHeapBytes() { return g_live_bytes.load(std::memory_order_relaxed); }
// Frees do not lower this count, and a realloc that returns a block raises it by one.
std::size_t heapAllocations() { return g_allocations.load(std::memory_order_relaxed); }

void startHeapLog() {
  g_logged = 0;
  g_log_overflowed = false;
  g_logging.store(true, std::memory_order_relaxed);
}

void stopHeapLog() { g_logging.store(false, std::memory_order_relaxed); }

// Returns the number of entries copied, at most max.
std::size_t loggedHeapBlocks(HeapBlock* out, std::size_t max) {
  const std::size_t n = g_logged < max ? g_logged : max;
  for (std::size_t i = 0; i < n; ++i) out[i] = g_log[i];
  return n;
}

bool heapLogOverflowed() { return g_log_overflowed; }

}  // namespace velto_bench
