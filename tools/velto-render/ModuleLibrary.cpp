#include "ModuleLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include "BlockFormat.h"
#include "Paths.h"
#include "RenderError.h"

namespace velto::render {

namespace {

constexpr const char* kModuleFile = "libvelto_spatial_audio_extension.so";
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
    library_ = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ != nullptr) {
      path_ = candidate;
      break;
    }
    const char* why = dlerror();
    failures += "\n  " + (why != nullptr ? std::string(why) : candidate);
  }
  if (library_ == nullptr) {
    throw RenderError("cannot load the spatial-audio module (give it with --module or $" +
                      std::string(kModuleEnv) + "):" + failures);
  }
  callback_ = trel_module_find(kRegisteredName);
  if (callback_ == nullptr) {
    dlclose(library_);
    library_ = nullptr;
    throw RenderError("'" + path_ + "' loaded but registered no module named \"" +
                      kRegisteredName + "\"");
  }
}

ModuleLibrary::~ModuleLibrary() {
  // Unloading runs the module's exit handler, which unregisters it.
  if (library_ != nullptr) dlclose(library_);
}

}  // namespace velto::render
