#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTO_SANITIZER_ALLOCATOR 1
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTO_SANITIZER_ALLOCATOR 1
#endif

#if defined(VELTO_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// initial-exec: these are read inside malloc, where a lazily allocated TLS
// block would recurse.
__attribute__((tls_model("initial-exec"))) thread_local bool g_counting = false;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t g_allocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t g_frees = 0;

}  // namespace

#if defined(VELTO_SANITIZER_ALLOCATOR)
// A sanitizer runtime owns operator new and malloc alike; its allocator hooks
// see every allocation and free, whichever way it was made.
namespace {

// Called from inside the sanitizer's allocator, so not instrumented: the
// runtime must not be re-entered from there.
#define VELTO_HOOK __attribute__((no_sanitize("address", "thread", "undefined")))
VELTO_HOOK void onAllocation(const volatile void*, std::size_t) {
  if (g_counting) ++g_allocations;
}
VELTO_HOOK void onFree(const volatile void*) {
  if (g_counting) ++g_frees;
}
#undef VELTO_HOOK

const bool g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(&onAllocation, &onFree) != 0;

}  // namespace

#else
#if !defined(_WIN32)
// Defined by MallocCounter.cpp when it is linked in.
extern "C" __attribute__((weak)) int velto_test_malloc_counted();
#endif

namespace {

// The compiler takes malloc and free for functions that read no program
// state and would drop the pause around them; the fences keep it.
void setCounting(bool counting) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_counting = counting;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// operator new counts once and then calls malloc with counting paused, so that
// an interposed malloc does not count the same allocation again.
void* allocate(std::size_t size) {
  const bool counting = g_counting;
  if (counting) ++g_allocations;
  setCounting(false);
  void* p = std::malloc(size == 0 ? 1 : size);
  setCounting(counting);
  if (p != nullptr) return p;
  throw std::bad_alloc();
}

void release(void* p) {
  const bool counting = g_counting;
  if (p != nullptr && counting) ++g_frees;
  setCounting(false);
  std::free(p);
  setCounting(counting);
}

}  // namespace

// Default visibility, so that shared libraries loaded by the test use these too.
#define VELTO_REPLACED __attribute__((visibility("default")))
VELTO_REPLACED void* operator new(std::size_t size) { return allocate(size); }
VELTO_REPLACED void* operator new[](std::size_t size) { return allocate(size); }
VELTO_REPLACED void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (...) { return nullptr; }
}
VELTO_REPLACED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (...) { return nullptr; }
}
VELTO_REPLACED void operator delete(void* p) noexcept { release(p); }
VELTO_REPLACED void operator delete[](void* p) noexcept { release(p); }
VELTO_REPLACED void operator delete(void* p, std::size_t) noexcept { release(p); }
VELTO_REPLACED void operator delete[](void* p, std::size_t) noexcept { release(p); }
#undef VELTO_REPLACED
#endif  // VELTO_SANITIZER_ALLOCATOR

namespace velto::test {

AllocationCounter::AllocationCounter() {
  g_allocations = 0;
  g_frees = 0;
  g_counting = true;
}
AllocationCounter::~AllocationCounter() { g_counting = false; }
std::size_t AllocationCounter::allocations() const { return g_allocations; }
std::size_t AllocationCounter::frees() const { return g_frees; }

bool AllocationCounter::countsMalloc() {
#if defined(VELTO_SANITIZER_ALLOCATOR)
  return g_hooks_installed;
#elif defined(_WIN32)
  // The C library's allocator is the CRT DLL's, which a program cannot
  // replace (nor has PE weak symbols to tell): operator new and delete only.
  return false;
#else
  return &velto_test_malloc_counted != nullptr;
#endif
}

namespace detail {
void noteAllocation() {
  if (g_counting) ++g_allocations;
}
void noteFree() {
  if (g_counting) ++g_frees;
}
}  // namespace detail

}  // namespace velto::test
