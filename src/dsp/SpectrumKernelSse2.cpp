// The partition products two bins at a time with SSE2 (every x86-64 CPU).
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

struct Sse2Isa {
  using Vector = __m128;
  static constexpr int32_t kWidth = 4;
  static Vector load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Vector v) { _mm_storeu_ps(p, v); }
  // (xr*hr - xi*hi, xr*hi + xi*hr) with the scalar loop's roundings: each
  // product rounded, then the difference or sum, then the add.
  static Vector complexMulAdd(Vector acc, Vector x, Vector h) {
    const __m128 negate_even = _mm_castsi128_ps(_mm_setr_epi32(static_cast<int>(0x80000000u), 0,
                                                               static_cast<int>(0x80000000u), 0));
    const __m128 xr = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 xi = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 h_swapped = _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(acc, _mm_add_ps(_mm_mul_ps(xr, h), _mm_xor_ps(_mm_mul_ps(xi, h_swapped), negate_even)));
  }
};

}  // namespace

const SpectrumKernel kSse2SpectrumKernel = makeSpectrumKernel<Sse2Isa>("sse2");

}  // namespace velto
