// A small host: loads the module, renders a few seconds of a swept tone
// circling the listener, and prints what it did.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSeconds = 3;

// Unused slots stay null. The slots hold addresses, not values, so whatever they point at must
// outlive the call.
int32_t send(TrelModuleCallback cb, int32_t op, void* instance, void* p0 = nullptr, void* p1 = nullptr,
             void* p2 = nullptr, void* p3 = nullptr) {
  ModuleCommand command{op, instance, p0, p1, p2, p3};
  return cb(nullptr, &command);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s path/to/libvelto_spatial_audio_extension.so\n", argv[0]);
    return 2;
  }
  // Loading comes before the lookup by name below, which expects the module to have registered by
  // then. RTLD_NOW makes an unresolved symbol fail here, not midway through rendering.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load the module: %s\n", dlerror());
    return 1;
  }
  TrelModuleCallback cb = trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME);
  if (cb == nullptr) {
    std::fprintf(stderr, "the module did not register\n");
    return 1;
  }
  void* handle = nullptr;
  // The new instance comes back through p0, hence the address of handle; later commands pass
  // handle itself.
  if (send(cb, kOpCreate, &handle) != 1 || handle == nullptr) {
    std::fprintf(stderr, "cannot create an instance\n");
    return 1;
  }

  std::vector<float> in(kBlockFrames), left(kBlockFrames), right(kBlockFrames);
  int32_t frames = kBlockFrames;
  double phase = 0.0, energy_left = 0.0, energy_right = 0.0;
  // Integer division drops a partial last block.
  const int blocks = kSeconds * kSampleRate / kBlockFrames;
  for (int b = 0; b < blocks; ++b) {
    // 360.0 keeps the division in floating point: a quarter of the way through gives 90 degrees,
    // and the last block stops one step short of 360.
    float azimuth = static_cast<float>(360.0 * b / blocks), elevation = 0.0f;
    send(cb, kOpSetPosition, handle, &azimuth, &elevation);
    for (int i = 0; i < kBlockFrames; ++i) {
      // The phase carries over from block to block, so the sine has no jump at block edges.
      phase += 2 * kPi * 440.0 / kSampleRate;
      in[i] = static_cast<float>(0.3 * std::sin(phase));
    }
    send(cb, kOpProcess, handle, in.data(), left.data(), right.data(), &frames);
    for (int i = 0; i < kBlockFrames; ++i) {
      energy_left += double(left[i]) * left[i];
      energy_right += double(right[i]) * right[i];
    }
  }
  // Destroying needs cb, so it comes before dlclose.
  send(cb, kOpDestroy, handle);
  std::printf("rendered %d blocks (%d s) of a 440 Hz tone circling the listener\n", blocks, kSeconds);
  // For scale, the input sine's own rms is 0.3 / sqrt(2), about 0.212.
  std::printf("rms left %.4f, right %.4f\n", std::sqrt(energy_left / (blocks * kBlockFrames)),
              std::sqrt(energy_right / (blocks * kBlockFrames)));
  dlclose(library);
  return 0;
}
