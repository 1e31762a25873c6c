#pragma once

#include <string>
#include <vector>

#include "velto/spatial_audio.h"

namespace velto::render {

// The module loaded the way a host loads it, through velto_module_open:
// dlopen registers its callback with libvelto-core, which finds it by name.
class ModuleLibrary {
 public:
  // Tries explicit_path (from --module) first, then $VELTO_MODULE, then the
  // folder of this executable and the install tree's module folder.
  // Throws RenderError when none loads or the module did not register.
  explicit ModuleLibrary(const std::string& explicit_path);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  TrelModuleCallback callback() const { return module_.callback; }
  const std::string& path() const { return path_; }

  // Where the module is looked for when no path is given, in order.
  static std::vector<std::string> defaultCandidates();

 private:
  VeltoModule module_{};
  std::string path_;
};

}  // namespace velto::render
