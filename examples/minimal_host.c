/* The least a host does with the module, in plain C: load it, create an
 * instance, place the source, render one 10 ms block, destroy the instance.
 *
 *   cc minimal_host.c $(pkg-config --cflags --libs velto-spatial-audio) -ldl
 *   ./a.out "$(pkg-config --variable=module velto-spatial-audio)"
 */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

static int32_t send(TrelModuleCallback module, int32_t op, void* instance, void* p0, void* p1, void* p2,
                    void* p3) {
  ModuleCommand command = {op, instance, p0, p1, p2, p3};
  return module(NULL, &command);
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libvelto_spatial_audio_extension.so";

  /* Loading the library registers the module with libvelto-core. */
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  TrelModuleCallback module = trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME);
  if (module == NULL) {
    fprintf(stderr, "%s did not register " VELTO_SPATIAL_AUDIO_MODULE_NAME "\n", path);
    return 1;
  }

  /* Op 0 writes the new instance's handle through the instance slot. */
  void* source = NULL;
  if (send(module, VELTO_OP_CREATE, &source, NULL, NULL, NULL, NULL) != 1 || source == NULL) {
    fprintf(stderr, "cannot create an instance\n");
    return 1;
  }

  /* Settings travel by address; 90 degrees is the listener's left. */
  float azimuth = 90.0f, elevation = 0.0f, distance = 2.0f;
  int failed = send(module, VELTO_OP_SET_POSITION, source, &azimuth, &elevation, NULL, NULL) != 0;
  failed |= send(module, VELTO_OP_SET_DISTANCE, source, &distance, NULL, NULL, NULL) != 0;
  /* A switch id and its on/off value sit in the slots themselves. */
  failed |= send(module, VELTO_OP_SET_FLAG, source, (void*)(intptr_t)VELTO_FLAG_REVERB, (void*)(intptr_t)1, NULL, NULL) != 0;

  static float input[VELTO_BLOCK_FRAMES], left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) input[i] = 0.25f * sinf(6.2831853f * 440.0f * (float)i / VELTO_SAMPLE_RATE);
  int32_t frames = VELTO_BLOCK_FRAMES;
  failed |= send(module, VELTO_OP_PROCESS, source, input, left, right, &frames) != 0;

  double energy_left = 0.0, energy_right = 0.0;
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
    energy_left += (double)left[i] * left[i];
    energy_right += (double)right[i] * right[i];
  }
  failed |= send(module, VELTO_OP_DESTROY, source, NULL, NULL, NULL, NULL) != 1;
  dlclose(library);

  if (failed) {
    fprintf(stderr, "the module refused a command\n");
    return 1;
  }
  printf("rendered one block of %d frames: rms left %.5f, right %.5f\n", VELTO_BLOCK_FRAMES,
         sqrt(energy_left / VELTO_BLOCK_FRAMES), sqrt(energy_right / VELTO_BLOCK_FRAMES));
  return 0;
}
