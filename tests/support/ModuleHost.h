#pragma once

// A test host: loads the module with dlopen, finds its callback in the core
// registry and sends command records laid out here, as a host would.
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

namespace velto::test {

// The record as a host lays it out: op, then five 8-byte slots.
struct HostRecord {
  int32_t op;
  int32_t pad;
  uint64_t slot[5];  // instance, param0..param3
};
static_assert(sizeof(HostRecord) == 48);

inline uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

class ModuleHost {
 public:
  // path: the module file. callback() is null when loading failed.
  explicit ModuleHost(const char* path) {
    library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library_ != nullptr) callback_ = trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME);
  }
  // The library stays loaded: the registration lives for the process.
  TrelModuleCallback callback() const { return callback_; }
  void* library() const { return library_; }

  int32_t send(int32_t op, uint64_t instance, uint64_t p0 = 0, uint64_t p1 = 0, uint64_t p2 = 0,
               uint64_t p3 = 0) const {
    HostRecord record{op, 0, {instance, p0, p1, p2, p3}};
    return callback_(nullptr, &record);
  }

  void* create() const {
    void* handle = nullptr;
    send(kOpCreate, addr(&handle));
    return handle;
  }
  int32_t destroy(void* h) const { return send(kOpDestroy, addr(h)); }
  int32_t setPosition(void* h, float az, float el) const { return send(kOpSetPosition, addr(h), addr(&az), addr(&el)); }
  int32_t setDistance(void* h, float d) const { return send(kOpSetDistance, addr(h), addr(&d)); }
  int32_t setMaskAngle(void* h, float a) const { return send(kOpSetMaskAngle, addr(h), addr(&a)); }
  int32_t setReverbGain(void* h, float g) const { return send(kOpSetReverbGain, addr(h), addr(&g)); }
  int32_t setFlag(void* h, int32_t id, bool on) const { return send(kOpSetFlag, addr(h), uint32_t(id), on ? 1 : 0); }
  int32_t getFlag(void* h, int32_t id) const { return send(kOpGetFlag, addr(h), uint32_t(id)); }
  int32_t process(void* h, const float* in, float* l, float* r, int32_t frames = kBlockFrames) const {
    return send(kOpProcess, addr(h), addr(in), addr(l), addr(r), addr(&frames));
  }

  // Renders a mono signal (whole blocks) to left and right.
  void render(void* h, const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right) const {
    left.assign(in.size(), 0.0f);
    right.assign(in.size(), 0.0f);
    for (std::size_t at = 0; at + kBlockFrames <= in.size(); at += kBlockFrames)
      process(h, &in[at], &left[at], &right[at]);
  }

 private:
  void* library_ = nullptr;
  TrelModuleCallback callback_ = nullptr;
};

}  // namespace velto::test
