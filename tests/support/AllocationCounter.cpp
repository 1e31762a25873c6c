#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;
thread_local std::size_t g_frees = 0;

void* allocate(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void release(void* p) {
  if (p != nullptr && g_counting) ++g_frees;
  std::free(p);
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

namespace velto::test {

AllocationCounter::AllocationCounter() {
  g_allocations = 0;
  g_frees = 0;
  g_counting = true;
}
AllocationCounter::~AllocationCounter() { g_counting = false; }
std::size_t AllocationCounter::allocations() const { return g_allocations; }
std::size_t AllocationCounter::frees() const { return g_frees; }

}  // namespace velto::test
