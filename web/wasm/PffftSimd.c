/* PFFFT (with the module's checked setup constructor) and its SSE path on
   WebAssembly: the headers PFFFT includes are
   included first (their guards keep them from being read again), then the
   architecture test that selects the SSE macros is satisfied for this file
   only (the module is built with -msse2). emscripten's xmmintrin.h implements every intrinsic PFFFT uses with
   the matching SIMD128 instruction, so the arithmetic is the native one. */
#include <assert.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#define __i386__ 1
#include "dsp/PffftSetup.c"
