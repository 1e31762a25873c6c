/* A host written from the headers alone, in C. Built as it stands it must
 * compile warning-free; built with -DVELTO_MIXUP=n, the one line marked
 * "mixup n" passes a value where an address belongs or the reverse, and the
 * compile must fail there. */
#include "velto/spatial_audio.h"

/* A host's own names beside the module's: nothing may collide. */
enum { kBlockFrames = 256, kSampleRate = 44100, kOpCreate = 3, kFlagBlur = 9 };

int drive(TrelModuleCallback cb);

int drive(TrelModuleCallback cb) {
  VeltoInstance* source = NULL;
  float distance = 2.0f;
  float in[VELTO_BLOCK_FRAMES] = {0.0f}, left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
  int on = 0;
  int failed = velto_create(cb, &source) != VELTO_OK;
  failed |= velto_set_distance(cb, source, distance) != VELTO_OK;
  failed |= velto_get_flag(cb, source, VELTO_FLAG_BLUR, &on) != VELTO_OK;
  failed |= velto_process(cb, source, in, left, right) != VELTO_OK;
#if VELTO_MIXUP == 1
  velto_set_distance(cb, source, &distance); /* mixup 1: an address for a value */
#elif VELTO_MIXUP == 2
  velto_set_distance(cb, source, (void*)2); /* mixup 2: a value in an untyped slot */
#elif VELTO_MIXUP == 3
  velto_create(cb, source); /* mixup 3: the handle for the handle's address */
#elif VELTO_MIXUP == 4
  velto_set_position(cb, &source, 90.0f, 0.0f); /* mixup 4: the handle's address for the handle */
#elif VELTO_MIXUP == 5
  velto_get_flag(cb, source, VELTO_FLAG_BLUR, on); /* mixup 5: a value for an address */
#elif VELTO_MIXUP == 6
  velto_process(cb, source, in[0], left, right); /* mixup 6: a sample for a block */
#elif VELTO_MIXUP == 7
  velto_set_flag(cb, source, VELTO_FLAG_BLUR, &on); /* mixup 7: an address for a value */
#endif
  failed |= velto_destroy(cb, source) != VELTO_OK;
  return failed + kBlockFrames / kSampleRate + kOpCreate * kFlagBlur * 0;
}
