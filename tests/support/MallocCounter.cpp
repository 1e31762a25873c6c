// Interposes the C allocation functions for AllocationCounter: each counts
// and forwards to the C library's own implementation. Linked only into
// programs that are not built with a sanitizer (whose runtime owns malloc).
#include <cstddef>
#include <cstdint>
#include <cerrno>

#include "support/AllocationCounter.h"
#include "support/LibcAllocators.h"

using velto::test::detail::noteAllocation;
using velto::test::detail::noteFree;

extern "C" {

#define VELTO_INTERPOSED __attribute__((visibility("default")))

VELTO_INTERPOSED int velto_test_malloc_counted() { return 1; }

VELTO_INTERPOSED void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}

VELTO_INTERPOSED void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}

// A resize is an allocation and, of a block that existed, a free.
VELTO_INTERPOSED void* realloc(void* p, std::size_t size) {
  noteAllocation();
  if (p != nullptr) noteFree();
  return __libc_realloc(p, size);
}

VELTO_INTERPOSED void free(void* p) {
  if (p != nullptr) noteFree();
  __libc_free(p);
}

VELTO_INTERPOSED void* memalign(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}

VELTO_INTERPOSED void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}

VELTO_INTERPOSED int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  noteAllocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

VELTO_INTERPOSED void* valloc(std::size_t size) {
  noteAllocation();
  return __libc_memalign(4096, size);
}

#undef VELTO_INTERPOSED

}  // extern "C"
