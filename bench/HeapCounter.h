#pragma once

#include <cstddef>

// Live heap bytes of the whole program, counted by the interposed malloc
// family in HeapCounter.cpp (operator new and PFFFT's aligned allocator both
// end there). Sizes are the allocator's usable sizes, so what an instance
// costs is what the heap really hands out to it.
namespace velto_bench {

std::size_t liveHeapBytes();
std::size_t heapAllocations();

// The blocks allocated and still live between startHeapLog and stopHeapLog
// (at most kMaxLoggedBlocks; beyond, heapLogOverflowed), usable sizes.
struct HeapBlock {
  const void* begin;
  std::size_t size;
};
inline constexpr std::size_t kMaxLoggedBlocks = 4096;
void startHeapLog();
void stopHeapLog();
std::size_t loggedHeapBlocks(HeapBlock* out, std::size_t max);
bool heapLogOverflowed();

}  // namespace velto_bench
