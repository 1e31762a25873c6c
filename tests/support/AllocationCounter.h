#pragma once

#include <cstddef>

namespace velto::test {

// Counts heap allocations and frees made by this thread while a scope is
// alive, through the replaced global operator new and delete. malloc, calloc,
// realloc, free and the aligned allocators are counted as well where the
// interposer (MallocCounter.cpp, target velto_test_malloc_counter) is linked
// into the test program. In sanitizer builds, whose runtimes own both, the
// runtime's allocator hooks count them instead.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  std::size_t allocations() const;
  std::size_t frees() const;

  // True when the C allocation functions are counted too.
  static bool countsMalloc();
};

namespace detail {
// Called by the interposed C allocation functions.
void noteAllocation();
void noteFree();
}  // namespace detail

}  // namespace velto::test
