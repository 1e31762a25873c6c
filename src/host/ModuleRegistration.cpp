// Registers the module with the host core when the library is loaded and
// unregisters it at exit. A refused registration or unregistration aborts:
// a module the host cannot reach, or cannot release, is a broken process.
#include <cstdlib>

#include "engine/SpatialAudioProcessor.h"
#include "host/ModuleCallback.h"
#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif

namespace velto {
namespace {

constexpr const char* kModuleName = VELTO_SPATIAL_AUDIO_MODULE_NAME;

void unregisterModule() {
  if (trel_module_unregister(kModuleName) < 0) std::abort();
}

struct ModuleRegistration {
  ModuleRegistration() {
    // The shared tables first: their release at exit is then queued before
    // the unregistration, so it runs after it, when no new instance can be
    // made. Without them no instance could be made at all, so the module
    // stays unregistered and the host finds no such module.
    if (!SpatialAudioProcessor::loadSharedTables()) return;
    if (trel_module_register(kModuleName, &ModuleCallback) < 0) std::abort();
    // A registration nothing would undo at unload would leave the core a
    // callback into unmapped code: without the handler, none at all.
    if (std::atexit(&unregisterModule) != 0) unregisterModule();
  }
};

const ModuleRegistration registration;

}  // namespace
}  // namespace velto
