#pragma once

#include <cstddef>

namespace velto::test {

// Counts heap allocations made by this thread while a scope is alive, through
// the replaced global operator new and delete. malloc and free are counted
// only where the interposed versions are linked (see AllocationCounter.cpp).
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  std::size_t allocations() const;
  std::size_t frees() const;
};

}  // namespace velto::test
