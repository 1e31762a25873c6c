#pragma once

// The tests' own view of the platform's library loader: dlopen and dlsym,
// or on Windows LoadLibraryW (of a UTF-8 path) and GetProcAddress, without
// <windows.h> in the tests that use it.
#if defined(_WIN32)
#include <string>

#include "velto/core.h"

extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError();
#else
#include <dlfcn.h>
#endif

namespace velto::test {

// The loaded library, or null.
inline void* openLibrary(const char* path) {
#if defined(_WIN32)
  return trel_library_load(path, nullptr, 0);
#else
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

// An exported symbol of library, or null.
inline void* librarySymbol(void* library, const char* name) {
#if defined(_WIN32)
  return GetProcAddress(library, name);
#else
  return dlsym(library, name);
#endif
}

// Why the last open or look-up failed.
inline std::string libraryError() {
#if defined(_WIN32)
  return "Windows error " + std::to_string(GetLastError());
#else
  const char* why = dlerror();
  return why != nullptr ? why : "";
#endif
}

}  // namespace velto::test
