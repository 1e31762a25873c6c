/*
 * Replaces operator new and delete for the whole program and, where VELTO_TEST_FAIL_C_ALLOCATIONS
 * is set, the C allocation functions too, so that a test can make a chosen allocation fail. A
 * request first consults the calling thread's AllocationFailure, then either fails or goes to the
 * underlying allocator and raises the live count, which a free lowers again. State is per thread:
 * a block freed on another thread lowers that thread's count, not its maker's.
 */
#include "support/FailingAllocator.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if VELTO_TEST_FAIL_C_ALLOCATIONS
#include "support/LibcAllocators.h"
#endif

namespace velto::test {

AllocationFailure& allocationFailure() {
  thread_local AllocationFailure state;
  return state;
}

bool failsCAllocations() { return VELTO_TEST_FAIL_C_ALLOCATIONS != 0; }

}  // namespace velto::test

namespace {

// Counts one allocation down; true when it is the one to fail.
bool failsNow(velto::test::AllocationFailure& s) {
  // With countdown at 2, two allocations pass (2 to 1, 1 to 0), the third sees 0 and fails,
  // leaving -1. A negative countdown is not decremented, so later allocations pass until a test
  // sets it again.
  if (s.countdown >= 0 && s.countdown-- == 0) {
    s.failed = true;
    return true;
  }
  return false;
}

#if VELTO_TEST_FAIL_C_ALLOCATIONS
// Goes straight to glibc: through the interposed malloc, one operator new would use up the
// countdown and raise live twice.
void* rawAllocate(std::size_t size) { return __libc_malloc(size); }
void rawFree(void* p) { __libc_free(p); }
#else
void* rawAllocate(std::size_t size) { return std::malloc(size); }
void rawFree(void* p) { std::free(p); }
#endif

void* allocate(std::size_t size) {
  velto::test::AllocationFailure& s = velto::test::allocationFailure();
  // failsNow runs first, so an allocation that fails for its size still uses up a step of the
  // countdown.
  if (failsNow(s) || (s.failing_size != 0 && size == s.failing_size)) {
    s.failed = true;
    throw std::bad_alloc();
  }
  // operator new must return a non-null pointer even for zero bytes, which malloc need not do.
  void* p = rawAllocate(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++s.live;
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  --velto::test::allocationFailure().live;
  rawFree(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

#if VELTO_TEST_FAIL_C_ALLOCATIONS
// The C allocation functions, interposed for the whole process: each one is
// an allocation that the countdown can fail, as the C library fails it
// (a null result, or ENOMEM).
namespace {

bool spared(const velto::test::AllocationFailure& s, const void* caller) {
  // With both bounds null, the default, no address is below the end and nothing is spared.
  return caller >= s.spared_begin && caller < s.spared_end;
}

template <class Allocate>
void* counted(const void* caller, Allocate allocate) {
  velto::test::AllocationFailure& s = velto::test::allocationFailure();
  // A spared caller is tested first, so its allocations leave the countdown alone, though they
  // still count as live.
  if (!spared(s, caller) && failsNow(s)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = allocate();
  if (p != nullptr) ++s.live;
  return p;
}

}  // namespace

extern "C" {

#define VELTO_INTERPOSED __attribute__((visibility("default")))

VELTO_INTERPOSED void* malloc(std::size_t size) {
  // The return address is taken here, not in counted, where it could point into this function
  // instead of its caller.
  return counted(__builtin_return_address(0), [&] { return __libc_malloc(size); });
}

VELTO_INTERPOSED void* calloc(std::size_t count, std::size_t size) {
  return counted(__builtin_return_address(0), [&] { return __libc_calloc(count, size); });
}

VELTO_INTERPOSED void* realloc(void* p, std::size_t size) {
  if (p == nullptr) return malloc(size);
  velto::test::AllocationFailure& s = velto::test::allocationFailure();
  if (size == 0) {  // glibc frees the block
    --s.live;
    return __libc_realloc(p, 0);
  }
  if (!spared(s, __builtin_return_address(0)) && failsNow(s)) {  // the block stays as it was
    errno = ENOMEM;
    return nullptr;
  }
  // Live stays as it is: one block takes the place of another.
  return __libc_realloc(p, size);
}

VELTO_INTERPOSED void free(void* p) {
  if (p == nullptr) return;
  --velto::test::allocationFailure().live;
  __libc_free(p);
}

VELTO_INTERPOSED void* memalign(std::size_t alignment, std::size_t size) {
  return counted(__builtin_return_address(0), [&] { return __libc_memalign(alignment, size); });
}

VELTO_INTERPOSED void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return counted(__builtin_return_address(0), [&] { return __libc_memalign(alignment, size); });
}

VELTO_INTERPOSED int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // Rejected before the countdown is touched. An alignment of 24 fails, as 24 & 23 is 16; a power
  // of two gives 0.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = counted(__builtin_return_address(0), [&] { return __libc_memalign(alignment, size); });
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

VELTO_INTERPOSED void* valloc(std::size_t size) {
  return counted(__builtin_return_address(0), [&] { return __libc_memalign(4096, size); });
}

#undef VELTO_INTERPOSED

}  // extern "C"
#endif
