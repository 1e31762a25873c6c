// trel_library_load and trel_library_unload: Windows' loader behind the core
// library, so that velto/spatial_audio.h opens a module without putting
// <windows.h> (min, max, near, far, ERROR and the rest) into every host.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <string>

#include "velto/core.h"

namespace {

// path in UTF-16; empty when it is no valid UTF-8.
std::wstring widened(const char* path) {
  // Length -1 makes the count include the terminator, so "a.dll" gives 6 and the last resize trims
  // it to 5. Malformed UTF-8 gives 0 because of MB_ERR_INVALID_CHARS.
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), count);
  wide.resize(static_cast<std::size_t>(count - 1));
  return wide;
}

// Writes the path, the system's text for code and its number into error; snprintf cuts a long
// message to fit and still terminates it.
void report(char* error, size_t error_size, const char* path, DWORD code) {
  if (error == nullptr || error_size == 0) return;
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a new buffer's address in text, hence the cast and the
  // LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // supplied.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string why;
  if (length > 0) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    why.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), why.data(), bytes, nullptr, nullptr);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  }
  if (text != nullptr) LocalFree(text);
  std::snprintf(error, error_size, "%s: %s (error %lu)", path, why.empty() ? "cannot load" : why.c_str(),
                static_cast<unsigned long>(code));
}

}  // namespace

extern "C" void* trel_library_load(const char* path, char* error, size_t error_size) {
  if (error != nullptr && error_size > 0) error[0] = '\0';
  if (path == nullptr || *path == '\0') {
    if (error != nullptr && error_size > 0) std::snprintf(error, error_size, "no library path");
    return nullptr;
  }
  const std::wstring wide = widened(path);
  // The path is not empty at this point, so an empty result can only mean a failed conversion.
  if (wide.empty()) {
    report(error, error_size, path, ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  HMODULE library = LoadLibraryW(wide.c_str());
  // GetLastError is evaluated before report runs, whose own Windows calls could overwrite the
  // code.
  if (library == nullptr) report(error, error_size, path, GetLastError());
  return reinterpret_cast<void*>(library);
}

// Windows counts loads per library, so each call gives back one load and the library stays mapped
// until the count reaches zero.
extern "C" void trel_library_unload(void* library) {
  if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}
#endif
