/* PFFFT, compiled with a setup constructor that survives a failed
   allocation. pffft_new_setup stores into its two blocks (the setup record,
   then the twiddle table through pffft_aligned_malloc) without testing
   either, so a failed malloc there crashed the host. Here both blocks are
   allocated first, checked, and the library's malloc hands them over in the
   order it asks for them; every other allocation of the library is the C
   library's malloc, as before. The headers pffft.c includes come first, so
   that the renaming below reaches only its own calls. */
#include <assert.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dsp/PffftSetup.h"

static void* velto_pffft_malloc(size_t size);
#define malloc velto_pffft_malloc
#include "pffft.c"
#undef malloc

/* This thread's blocks for the setup under construction. */
static _Thread_local struct {
  void* block[2];
  size_t size[2];
  int next;
} reserve;

static void* velto_pffft_malloc(size_t size) {
  const int i = reserve.next;
  if (i < 2 && reserve.block[i] != NULL && reserve.size[i] == size) {
    void* p = reserve.block[i];
    reserve.block[i] = NULL;
    reserve.next = i + 1;
    return p;
  }
  return malloc(size);
}

PFFFT_Setup* velto_pffft_new_setup(int n, pffft_transform_t transform) {
  /* pffft_new_setup's sizes: its record, and 2 Ncvec vectors plus the
     alignment pffft_aligned_malloc adds. */
  const size_t ncvec = (size_t)((transform == PFFFT_REAL ? n / 2 : n) / SIMD_SZ);
  reserve.size[0] = sizeof(PFFFT_Setup);
  reserve.size[1] = 2 * ncvec * sizeof(v4sf) + MALLOC_V4SF_ALIGNMENT;
  reserve.next = 0;
  reserve.block[0] = malloc(reserve.size[0]);
  reserve.block[1] = reserve.block[0] != NULL ? malloc(reserve.size[1]) : NULL;
  PFFFT_Setup* setup = NULL;
  if (reserve.block[0] != NULL && reserve.block[1] != NULL) setup = pffft_new_setup(n, transform);
  /* What the library did not take (after a failed reservation) goes back. */
  free(reserve.block[0]);
  free(reserve.block[1]);
  reserve.block[0] = reserve.block[1] = NULL;
  return setup;
}
