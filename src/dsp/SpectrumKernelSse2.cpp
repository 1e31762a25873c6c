// The partition products four bins at a time with SSE2 (every x86-64 CPU).
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

static_assert(kSpectrumLanes == 8, "the filter order's groups are eight bins on x86");

struct Sse2Isa {
  // One group: two registers of real parts, two of imaginary parts.
  struct Vector {
    __m128 re[2], im[2];
  };
  static constexpr int32_t kWidth = 16;
  static Vector load(const float* p) {
    return {{_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}, {_mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)}};
  }
  static void store(float* p, const Vector& v) {
    _mm_storeu_ps(p, v.re[0]);
    _mm_storeu_ps(p + 4, v.re[1]);
    _mm_storeu_ps(p + 8, v.im[0]);
    _mm_storeu_ps(p + 12, v.im[1]);
  }
  // (xr*hr - xi*hi, xr*hi + xi*hr) with the scalar loop's roundings: each
  // product rounded, then the difference or sum, then the add.
  static Vector complexMulAdd(const Vector& acc, const Vector& x, const Vector& h) {
    Vector r;
    for (int k = 0; k < 2; ++k) {
      r.re[k] = _mm_add_ps(acc.re[k], _mm_sub_ps(_mm_mul_ps(x.re[k], h.re[k]), _mm_mul_ps(x.im[k], h.im[k])));
      r.im[k] = _mm_add_ps(acc.im[k], _mm_add_ps(_mm_mul_ps(x.re[k], h.im[k]), _mm_mul_ps(x.im[k], h.re[k])));
    }
    return r;
  }
};

}  // namespace

const SpectrumKernel kSse2SpectrumKernel = makeSpectrumKernel<Sse2Isa>("sse2");

}  // namespace velto
