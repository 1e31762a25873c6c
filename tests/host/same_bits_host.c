/* A host built from the public headers and libvelto-core alone, the same
 * source on every platform: it drives one source through every stage (a
 * direction every quarter second, distances near and far with their air
 * absorption, the mask's angles, the room, the blur, a loud stretch that
 * drives the compressors; a new distance every block, which redesigns the
 * air absorption's shelf from its corner and gain) and writes both ears of every block to a file,
 * left block then right block, as the platform's floats. Its input is
 * made from integers alone, so that no maths library of the platform
 * touches it: two builds of the module that compute the same bits write
 * the same file. The module's path may come in a file, as UTF-8 bytes,
 * where a command line cannot carry them (Windows hands a program's narrow
 * arguments over in its ANSI code page).
 *   same_bits_host MODULE|@PATH_FILE OUTPUT */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "velto/spatial_audio.h"

enum { kBlocks = 1000, kSegment = 25 };

static uint32_t random_state = 20260104u;

/* Uniform in [-1, 1) in steps of 2^-23: exact in a float. */
static float noise(void) {
  random_state = random_state * 1664525u + 1013904223u;
  return (float)((int32_t)(random_state >> 8) - (1 << 23)) / (float)(1 << 23);
}

/* The module's path: the argument, or the first line of the file it names after "@". */
static const char* module_path(const char* argument, char* path, size_t size) {
  FILE* file;
  size_t length;
  if (argument[0] != '@') return argument;
  file = fopen(argument + 1, "rb");
  if (file == NULL) return NULL;
  length = fread(path, 1, size - 1, file);
  fclose(file);
  path[length] = '\0';
  while (length > 0 && (path[length - 1] == '\n' || path[length - 1] == '\r')) path[--length] = '\0';
  return path;
}

static int check(const char* what, VeltoResult result) {
  if (result == VELTO_OK) return 0;
  fprintf(stderr, "%s: %s\n", what, velto_result_text(result));
  return 1;
}

int main(int argc, char** argv) {
  static const float kDistances[] = {1.0f, 2.5f, 7.0f, 20.0f, 45.0f, 60.0f, 3.3f, 12.0f};
  static const float kMaskAngles[] = {180.0f, 120.0f, 60.0f, 20.0f, 90.0f};
  static float input[VELTO_BLOCK_FRAMES], left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
  char* path_buffer = malloc(4096);
  VeltoModule module;
  VeltoInstance* source = NULL;
  const char* path;
  TrelModuleCallback cb;
  FILE* out;
  int failed = 0, block, i;

  if (argc != 3) {
    fprintf(stderr, "usage: same_bits_host MODULE|@PATH_FILE OUTPUT\n");
    return 2;
  }
  path = path_buffer == NULL ? NULL : module_path(argv[1], path_buffer, 4096);
  if (path == NULL) {
    fprintf(stderr, "cannot read %s\n", argv[1] + 1);
    return 1;
  }
  if (velto_module_open(&module, path) != VELTO_OK) {
    fprintf(stderr, "%s\n", module.error);
    return 1;
  }
  cb = module.callback;
  out = fopen(argv[2], "wb");
  if (out == NULL) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  failed |= check("create", velto_create(cb, &source));
  failed |= check("reverb", velto_set_flag(cb, source, VELTO_FLAG_REVERB, 1));
  failed |= check("reverb gain", velto_set_reverb_gain(cb, source, 0.7f));
  for (block = 0; block < kBlocks && !failed; ++block) {
    if (block % kSegment == 0) {
      const int segment = block / kSegment;
      failed |= check("position", velto_set_position(cb, source, (float)(segment * 37 % 360),
                                                     (float)(segment * 23 % 100 - 40)));
      failed |= check("mask", velto_set_mask_angle(cb, source, kMaskAngles[segment % 5]));
    } else if (block % 5 == 0) {
      /* Between the grid's points: the equaliser's gains change with them. */
      failed |= check("position", velto_set_position(cb, source, (float)block * 0.9375f, (float)(block % 90) - 44.5f));
    }
    failed |= check("distance", velto_set_distance(cb, source, block < 600 ? 1.0f + (float)block * 0.08203125f : kDistances[block % 8]));
    if (block == 500) failed |= check("blur on", velto_set_flag(cb, source, VELTO_FLAG_BLUR, 1));
    if (block == 560) failed |= check("blur off", velto_set_flag(cb, source, VELTO_FLAG_BLUR, 0));
    if (block == 900) failed |= check("air off", velto_set_flag(cb, source, VELTO_FLAG_AIR_ABSORB, 0));
    for (i = 0; i < VELTO_BLOCK_FRAMES; ++i) input[i] = (block >= 700 ? 3.0f : 0.3f) * noise();
    failed |= check("process", velto_process(cb, source, input, left, right));
    if (fwrite(left, sizeof left, 1, out) != 1 || fwrite(right, sizeof right, 1, out) != 1) failed = 1;
  }
  failed |= check("destroy", velto_destroy(cb, source));
  if (fclose(out) != 0) failed = 1;
  velto_module_close(&module);
  free(path_buffer);
  if (!failed) printf("rendered %d blocks\n", kBlocks);
  return failed;
}
