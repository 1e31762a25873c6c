// The partition products eight bins at a time with AVX2; chosen at run time
// where the CPU has it. No fused multiply-adds: each product and sum rounds
// on its own, as in the SSE2, NEON, WebAssembly and scalar kernels, so every
// build gives the same bits (fusing them saved under 5 % of a block).
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

static_assert(kSpectrumLanes == 8, "the filter order's groups are eight bins on x86");

struct Avx2Isa {
  // One group: the real parts of its eight bins, then their imaginary parts.
  struct Vector {
    __m256 re, im;
  };
  static constexpr int32_t kWidth = 16;
  static Vector load(const float* p) { return {_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }
  static void store(float* p, Vector v) {
    _mm256_storeu_ps(p, v.re);
    _mm256_storeu_ps(p + 8, v.im);
  }
  // (xr*hr - xi*hi, xr*hi + xi*hr) with the scalar loop's roundings: each
  // product rounded, then the difference or sum, then the add.
  static Vector complexMulAdd(Vector acc, Vector x, Vector h) {
    return {_mm256_add_ps(acc.re, _mm256_sub_ps(_mm256_mul_ps(x.re, h.re), _mm256_mul_ps(x.im, h.im))),
            _mm256_add_ps(acc.im, _mm256_add_ps(_mm256_mul_ps(x.re, h.im), _mm256_mul_ps(x.im, h.re)))};
  }
};

}  // namespace

const SpectrumKernel kAvx2SpectrumKernel = makeSpectrumKernel<Avx2Isa>("avx2");

}  // namespace velto
