// The partition products four bins at a time with AVX2 and fused
// multiply-adds; chosen at run time where the CPU has both.
#include <immintrin.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

struct Avx2FmaIsa {
  using Vector = __m256;
  static constexpr int32_t kWidth = 8;
  static Vector load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Vector v) { _mm256_storeu_ps(p, v); }
  // Two fused multiply-adds: the real parts of x against h, then the
  // imaginary parts (negated in the real lanes) against h with its pairs swapped.
  static Vector complexMulAdd(Vector acc, Vector x, Vector h) {
    const __m256 negate_even = _mm256_castsi256_ps(_mm256_setr_epi32(
        static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0,
        static_cast<int>(0x80000000u), 0));
    const __m256 xr = _mm256_moveldup_ps(x);
    const __m256 xi = _mm256_xor_ps(_mm256_movehdup_ps(x), negate_even);
    const __m256 h_swapped = _mm256_permute_ps(h, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm256_fmadd_ps(xi, h_swapped, _mm256_fmadd_ps(xr, h, acc));
  }
};

}  // namespace

const SpectrumKernel kAvx2FmaSpectrumKernel = makeSpectrumKernel<Avx2FmaIsa>("avx2+fma");

}  // namespace velto
