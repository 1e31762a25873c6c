#pragma once

// The tests' own view of the platform's library loader: dlopen and dlsym,
// or on Windows LoadLibraryW (of a UTF-8 path) and GetProcAddress, without
// <windows.h> in the tests that use it.
#if defined(_WIN32)
#include <string>

#include "velto/core.h"

extern "C" __declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError();
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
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

// Unloads a library openLibrary loaded; true when the loader agreed.
inline bool closeLibrary(void* library) {
#if defined(_WIN32)
  trel_library_unload(library);
  return true;
#else
  return dlclose(library) == 0;
#endif
}

// Whether the library at path is in the process now (an ASCII path on
// Windows, where the loader knows a library by its file name).
inline bool libraryIsLoaded(const char* path) {
#if defined(_WIN32)
  const std::string name(path);
  const std::size_t slash = name.find_last_of("/\\");
  return GetModuleHandleA(name.substr(slash == std::string::npos ? 0 : slash + 1).c_str()) != nullptr;
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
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
