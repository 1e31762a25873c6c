#pragma once

#include <cstddef>

// Live heap bytes of the whole program, counted by the interposed malloc
// family in HeapCounter.cpp (operator new and PFFFT's aligned allocator both
// end there). Sizes are the allocator's usable sizes, so what an instance
// costs is what the heap really hands out to it.
namespace velto_bench {

std::size_t liveHeapBytes();
std::size_t heapAllocations();

}  // namespace velto_bench
