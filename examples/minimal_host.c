/* The least a host does with the module, in plain C: load it, create an
 * instance, place the source, render one 10 ms block, destroy the instance.
 * Built against the installed package:
 *
 *   cc -std=c99 -Wall -Wextra -Werror minimal_host.c \
 *      "-DVELTO_MODULE_PATH=\"$(pkg-config --variable=module velto-spatial-audio)\"" \
 *      $(pkg-config --cflags --libs velto-spatial-audio) \
 *      -Wl,-rpath,"$(pkg-config --variable=libdir velto-spatial-audio)" -lm -o minimal_host
 *   ./minimal_host              (or ./minimal_host path/to/the/module.so)
 */
#include <math.h>
#include <stdio.h>

#include "velto/spatial_audio.h"

static int check(const char* what, VeltoResult result) {
  if (result == VELTO_OK) return 0;
  fprintf(stderr, "%s: %s\n", what, velto_result_text(result));
  return 1;
}

int main(int argc, char** argv) {
  /* Loading the library registers the module with libvelto-core. */
  VeltoModule module;
  if (velto_module_open(&module, argc > 1 ? argv[1] : NULL) != VELTO_OK) {
    fprintf(stderr, "%s\n", module.error);
    return 1;
  }
  TrelModuleCallback cb = module.callback;

  VeltoInstance* source = NULL;
  if (check("create", velto_create(cb, &source))) return 1;

  /* 90 degrees is the listener's left; 2 m away, with the room. */
  int failed = check("position", velto_set_position(cb, source, 90.0f, 0.0f));
  failed |= check("distance", velto_set_distance(cb, source, 2.0f));
  failed |= check("reverb", velto_set_flag(cb, source, VELTO_FLAG_REVERB, 1));

  static float input[VELTO_BLOCK_FRAMES], left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i)
    input[i] = 0.25f * sinf(6.2831853f * 440.0f * (float)i / VELTO_SAMPLE_RATE);
  failed |= check("process", velto_process(cb, source, input, left, right));

  double energy_left = 0.0, energy_right = 0.0;
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
    energy_left += (double)left[i] * left[i];
    energy_right += (double)right[i] * right[i];
  }
  failed |= check("destroy", velto_destroy(cb, source));
  velto_module_close(&module);

  if (failed) return 1;
  printf("rendered one block of %d frames: rms left %.5f, right %.5f\n", VELTO_BLOCK_FRAMES,
         sqrt(energy_left / VELTO_BLOCK_FRAMES), sqrt(energy_right / VELTO_BLOCK_FRAMES));
  return 0;
}
