// The partition products eight bins at a time with AVX2 and fused
// multiply-adds; chosen at run time where the CPU has both.
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

static_assert(kSpectrumLanes == 4, "the filter order's groups are four bins on x86");

struct Avx2FmaIsa {
  // Two neighbouring groups: their real parts in one register, their
  // imaginary parts in the other (the half loads and stores need no shuffle port).
  struct Vector {
    __m256 re, im;
  };
  static constexpr int32_t kWidth = 16;
  static __m256 loadHalves(const float* low, const float* high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
  }
  static void storeHalves(float* low, float* high, __m256 v) {
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
  }
  static Vector load(const float* p) { return {loadHalves(p, p + 8), loadHalves(p + 4, p + 12)}; }
  static void store(float* p, Vector v) {
    storeHalves(p, p + 8, v.re);
    storeHalves(p + 4, p + 12, v.im);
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
