#pragma once

// A test host: loads the module (dlopen, or LoadLibraryW on Windows), finds
// its callback in the core registry and drives it with command records laid
// out as a host does.
#include "support/DynamicLibrary.h"

#include <vector>

#include "support/CallbackDriver.h"
#include "velto/core.h"

namespace velto::test {

inline uint64_t addr(const void* p) { return CallbackDriver::addr(p); }

class ModuleHost : public CallbackDriver {
 public:
  // path: the module file. callback() is null when loading failed. The
  // library stays loaded: its registration lives for the process.
  explicit ModuleHost(const char* path) : library_(openLibrary(path)) {
    if (library_ != nullptr) setCallback(trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME));
  }
  void* library() const { return library_; }

  // Renders a mono signal (whole blocks) to left and right.
  void render(void* h, const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right) const {
    left.assign(in.size(), 0.0f);
    right.assign(in.size(), 0.0f);
    for (std::size_t at = 0; at + VELTO_BLOCK_FRAMES <= in.size(); at += VELTO_BLOCK_FRAMES)
      process(h, &in[at], &left[at], &right[at]);
  }

 private:
  void* library_;
};

}  // namespace velto::test
