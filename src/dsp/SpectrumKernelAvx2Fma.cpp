// The partition products eight bins at a time with AVX2 and fused
// multiply-adds; chosen at run time where the CPU has both.
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

static_assert(kSpectrumLanes == 8, "the filter order's groups are eight bins on x86");

struct Avx2FmaIsa {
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
  // Real parts: acc + xr*hr, then minus xi*hi; imaginary parts: acc + xr*hi,
  // then plus xi*hr; each step one rounding.
  static Vector complexMulAdd(Vector acc, Vector x, Vector h) {
    return {_mm256_fnmadd_ps(x.im, h.im, _mm256_fmadd_ps(x.re, h.re, acc.re)),
            _mm256_fmadd_ps(x.im, h.re, _mm256_fmadd_ps(x.re, h.im, acc.im))};
  }
};

}  // namespace

const SpectrumKernel kAvx2FmaSpectrumKernel = makeSpectrumKernel<Avx2FmaIsa>("avx2+fma");

}  // namespace velto
