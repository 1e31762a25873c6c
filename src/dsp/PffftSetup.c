/* PFFFT, compiled with a setup constructor that survives a failed
   allocation. The library's pffft_new_setup stores into its two blocks (the
   setup record, then the twiddle table from pffft_aligned_malloc) without
   testing either, so a failed malloc there crashed the host.
   velto_pffft_new_setup is that constructor, statement for statement the library's
   own (its statics are in this translation unit), with both allocations
   checked; a size the library cannot factor still gives a null setup.
   Every other function is the library's, unchanged. */
#include "pffft.c"

#include "dsp/PffftSetup.h"

PFFFT_Setup* velto_pffft_new_setup(int N, pffft_transform_t transform) {
  if (transform == PFFFT_REAL) { assert((N % (2 * SIMD_SZ * SIMD_SZ)) == 0 && N > 0); }
  if (transform == PFFFT_COMPLEX) { assert((N % (SIMD_SZ * SIMD_SZ)) == 0 && N > 0); }
  PFFFT_Setup* s = (PFFFT_Setup*)malloc(sizeof(PFFFT_Setup));
  if (s == NULL) return NULL;
  s->N = N;
  s->transform = transform;
  /* nb of complex simd vectors */
  s->Ncvec = (transform == PFFFT_REAL ? N / 2 : N) / SIMD_SZ;
  s->data = (v4sf*)pffft_aligned_malloc(2 * s->Ncvec * sizeof(v4sf));
  if (s->data == NULL) {
    free(s);
    return NULL;
  }
  s->e = (float*)s->data;
  s->twiddle = (float*)(s->data + (2 * s->Ncvec * (SIMD_SZ - 1)) / SIMD_SZ);

  for (int k = 0; k < s->Ncvec; ++k) {
    int i = k / SIMD_SZ;
    int j = k % SIMD_SZ;
    for (int m = 0; m < SIMD_SZ - 1; ++m) {
      float A = -2 * M_PI * (m + 1) * k / N;
      s->e[(2 * (i * 3 + m) + 0) * SIMD_SZ + j] = cos(A);
      s->e[(2 * (i * 3 + m) + 1) * SIMD_SZ + j] = sin(A);
    }
  }

  if (transform == PFFFT_REAL) {
    rffti1_ps(N / SIMD_SZ, s->twiddle, s->ifac);
  } else {
    cffti1_ps(N / SIMD_SZ, s->twiddle, s->ifac);
  }

  /* check that N is decomposable with allowed prime factors */
  int m = 1;
  for (int k = 0; k < s->ifac[1]; ++k) m *= s->ifac[2 + k];
  if (m != N / SIMD_SZ) {
    pffft_destroy_setup(s);
    s = NULL;
  }
  return s;
}
