#pragma once

#include <cstddef>

namespace velto::test {

// Makes chosen heap allocations of this thread fail, through the replaced
// global operator new and delete and, in builds without a sanitizer, the
// interposed C allocation functions (malloc, calloc, realloc and the aligned
// ones), which the transform library allocates with (FailingAllocator.cpp,
// target velto_test_failing_allocator). A program that links it cannot also
// count allocations, nor run under the thread sanitizer, whose runtime
// replaces the same functions.
struct AllocationFailure {
  long countdown = -1;           // the allocation that fails: 0 is the next one; -1 none
  std::size_t failing_size = 0;  // every operator new of exactly this many bytes fails; 0 none
  bool failed = false;           // set when an allocation was made to fail
  long live = 0;                 // allocations not yet freed
  // C allocations called from code in [spared_begin, spared_end) never fail
  // (the dynamic loader's own, whose recovery is not the program's).
  const void* spared_begin = nullptr;
  const void* spared_end = nullptr;
};

// This thread's settings and counts.
AllocationFailure& allocationFailure();

// Whether the C allocation functions fail and count too (not under a sanitizer).
bool failsCAllocations();

}  // namespace velto::test
