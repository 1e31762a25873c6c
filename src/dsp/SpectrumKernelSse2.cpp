// The partition products four bins at a time with SSE2 (every x86-64 CPU).
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

static_assert(kSpectrumLanes == 4, "the filter order's groups are four bins on x86");

struct Sse2Isa {
  struct Vector {
    __m128 re, im;
  };
  static constexpr int32_t kWidth = 8;
  static Vector load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
  static void store(float* p, Vector v) {
    _mm_storeu_ps(p, v.re);
    _mm_storeu_ps(p + 4, v.im);
  }
  // (xr*hr - xi*hi, xr*hi + xi*hr) with the scalar loop's roundings: each
  // product rounded, then the difference or sum, then the add.
  static Vector complexMulAdd(Vector acc, Vector x, Vector h) {
    return {_mm_add_ps(acc.re, _mm_sub_ps(_mm_mul_ps(x.re, h.re), _mm_mul_ps(x.im, h.im))),
            _mm_add_ps(acc.im, _mm_add_ps(_mm_mul_ps(x.re, h.im), _mm_mul_ps(x.im, h.re)))};
  }
};

}  // namespace

const SpectrumKernel kSse2SpectrumKernel = makeSpectrumKernel<Sse2Isa>("sse2");

}  // namespace velto
