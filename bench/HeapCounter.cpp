#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

// glibc's own entry points, under the names it exports for interposers.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_allocations{0};

void* counted(void* p) {
  if (p != nullptr) {
    g_live_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return p;
}

void uncount(void* p) {
  if (p != nullptr) g_live_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void free(void* p) {
  uncount(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t size) {
  uncount(p);
  void* q = __libc_realloc(p, size);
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
std::size_t heapAllocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace velto_bench
