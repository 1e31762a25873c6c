/* Preloaded into velto-render to stand for libsoxr stopping short of the
 * frames due, as it did at a ratio of 48000 (1 Hz in, 2.45e9 of 127e9
 * frames out): from half a second of output on (24000 frames at 48 kHz),
 * every call still takes its input but gives nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <soxr.h>

enum { kFramesGiven = 24000 };

typedef soxr_error_t (*ProcessFunction)(soxr_t, soxr_in_t, size_t, size_t*, soxr_out_t, size_t, size_t*);

__attribute__((visibility("default"))) soxr_error_t soxr_process(soxr_t resampler, soxr_in_t in, size_t in_frames,
                                                                 size_t* in_used, soxr_out_t out, size_t out_frames,
                                                                 size_t* out_made) {
  static size_t given = 0;
  const ProcessFunction real = (ProcessFunction)dlsym(RTLD_NEXT, "soxr_process");
  const size_t room = given < kFramesGiven ? kFramesGiven - given : 0;
  size_t made = 0;
  const soxr_error_t error = real(resampler, in, in_frames, in_used, out, out_frames, &made);
  /* What is made past the half second is dropped, so the input flows on. */
  if (made > room) made = room;
  given += made;
  if (out_made != NULL) *out_made = made;
  return error;
}
