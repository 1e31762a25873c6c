#pragma once

#include <cstddef>

namespace velto {

// Asks for bytes [p, p + bytes) in the second-level cache ahead of their
// use, 64-byte line by line. An instance served in turn among a thousand
// others finds its state in main memory at each block; fetched as the stages
// reach it, every miss waits on the one before, while these requests
// overlap. Changes no result; a no-op where the compiler has no prefetch.
inline void prefetch(const void* p, std::size_t bytes) {
#if defined(__GNUC__) || defined(__clang__)
  const char* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < bytes; i += 64) __builtin_prefetch(c + i, 1, 2);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace velto
