/* The host core library's module registry.
 *
 * A module library registers one named callback when it is loaded and
 * unregisters it when it is unloaded; a host finds the callback by name and
 * drives the module through it. All three functions are thread-safe. */
#ifndef VELTO_CORE_H
#define VELTO_CORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(VELTO_CORE_BUILDING)
#    define VELTO_CORE_API __declspec(dllexport)
#  else
#    define VELTO_CORE_API __declspec(dllimport)
#  endif
#else
#  define VELTO_CORE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* context is the host's own value; command points to the module's command record. */
typedef int32_t (*TrelModuleCallback)(void* context, void* command);

/* 0 on success; negative for a null or empty name, a null callback, or a name
 * that is already registered. */
VELTO_CORE_API int32_t trel_module_register(const char* name, TrelModuleCallback cb);

/* 0 on success; negative for a name that is not registered. */
VELTO_CORE_API int32_t trel_module_unregister(const char* name);

/* The callback registered under name, or null when there is none. */
VELTO_CORE_API TrelModuleCallback trel_module_find(const char* name);

#if defined(_WIN32)
/* Windows: loads the library at path (UTF-8, as every path here is) with
 * LoadLibraryW, so that a host needs no <windows.h> and its macros; loading
 * a module registers it. The library's handle, or null with error (of
 * error_size bytes, if not null) saying why in UTF-8. */
VELTO_CORE_API void* trel_library_load(const char* path, char* error, size_t error_size);

/* Windows: unloads a library trel_library_load loaded; a null one is ignored. */
VELTO_CORE_API void trel_library_unload(void* library);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VELTO_CORE_H */
