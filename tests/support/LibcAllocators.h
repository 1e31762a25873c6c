#pragma once

#include <cstddef>

// glibc's own allocation functions, under the names it exports so that an
// interposer of malloc and its kin can still reach them.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}
