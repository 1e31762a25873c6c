#include "support/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace velto::test {

AllocationFailure& allocationFailure() {
  thread_local AllocationFailure state;
  return state;
}

}  // namespace velto::test

namespace {

void* allocate(std::size_t size) {
  velto::test::AllocationFailure& s = velto::test::allocationFailure();
  if ((s.countdown >= 0 && s.countdown-- == 0) || (s.failing_size != 0 && size == s.failing_size)) {
    s.failed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++s.live;
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  --velto::test::allocationFailure().live;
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
