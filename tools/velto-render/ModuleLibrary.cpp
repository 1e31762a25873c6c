#include "ModuleLibrary.h"

#include <cstdlib>

#include "Paths.h"
#include "RenderError.h"

namespace velto::render {

namespace {

#if defined(_WIN32)
constexpr const char* kModuleFile = "libvelto_spatial_audio_extension.dll";
#else
constexpr const char* kModuleFile = "libvelto_spatial_audio_extension.so";
#endif
constexpr const char* kModuleEnv = "VELTO_MODULE";

}  // namespace

std::vector<std::string> ModuleLibrary::defaultCandidates() {
  std::vector<std::string> candidates;
  const std::string dir = executableDir();
  if (!dir.empty()) {
    candidates.push_back(dir + "/" + kModuleFile);
    candidates.push_back(dir + "/" VELTO_RENDER_MODULE_RELDIR "/" + kModuleFile);
  }
  return candidates;
}

ModuleLibrary::ModuleLibrary(const std::string& explicit_path) {
  std::vector<std::string> candidates;
  const char* env = std::getenv(kModuleEnv);
  // A path the user named is the only one tried: silently falling back to
  // another build of the module would render with the wrong code.
  if (!explicit_path.empty()) {
    candidates.push_back(explicit_path);
  } else if (env != nullptr && *env != '\0') {
    candidates.push_back(env);
  } else {
    candidates = defaultCandidates();
  }

  std::string failures;
  for (const std::string& candidate : candidates) {
    if (velto_module_open(&module_, candidate.c_str()) == VELTO_OK) {
      path_ = candidate;
      return;
    }
    failures += std::string("\n  ") + module_.error;
  }
  throw RenderError("cannot load the spatial-audio module (give it with --module or $" + std::string(kModuleEnv) +
                    "):" + failures);
}

// Unloading runs the module's exit handler, which unregisters it.
ModuleLibrary::~ModuleLibrary() { velto_module_close(&module_); }

}  // namespace velto::render
