#include "dsp/SpectrumMultiplier.h"

#if defined(__x86_64__) || defined(__i386__)
#define VELTO_X86 1
#include <immintrin.h>
#endif

namespace velto {

namespace {

using Kernel = void (*)(const float*, const float*, int32_t, int32_t, float*);
using ManyKernel = void (*)(const float* const*, const float*, int32_t, int32_t, float* const*);

void scalarManyKernel(const float* const* x, const float* h, int32_t count, int32_t n, float* const* acc);

void scalarKernel(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  for (int32_t p = 0; p < count; ++p, x += n, h += n) {
    acc[0] += x[0] * h[0];
    acc[1] += x[1] * h[1];
    for (int32_t k = 2; k < n; k += 2) {
      const float xr = x[k], xi = x[k + 1];
      const float hr = h[k], hi = h[k + 1];
      acc[k] += xr * hr - xi * hi;
      acc[k + 1] += xr * hi + xi * hr;
    }
  }
}

void scalarManyKernel(const float* const* x, const float* h, int32_t count, int32_t n, float* const* acc) {
  for (int32_t j = 0; j < count; ++j) scalarKernel(x[j], h, 1, n, acc[j]);
}

#ifdef VELTO_X86

// DC and Nyquist are real products; the vector loops treat index 0 and 1 as a
// complex pair, so these two are summed apart and written back afterwards.
struct RealBins {
  float dc, nyquist;
  RealBins(const float* x, const float* h, int32_t count, int32_t n, const float* acc) : dc(acc[0]), nyquist(acc[1]) {
    for (int32_t p = 0; p < count; ++p) {
      dc += x[p * n] * h[p * n];
      nyquist += x[p * n + 1] * h[p * n + 1];
    }
  }
  void store(float* acc) const {
    acc[0] = dc;
    acc[1] = nyquist;
  }
};

// (xr*hr - xi*hi, xr*hi + xi*hr) for two bins, with the scalar loop's
// roundings: each product rounded, then the difference or sum, then the add.
inline __m128 complexProductSse(__m128 x, __m128 h) {
  const __m128 negate_even = _mm_castsi128_ps(_mm_setr_epi32(static_cast<int>(0x80000000u), 0,
                                                             static_cast<int>(0x80000000u), 0));
  const __m128 xr = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 xi = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 h_swapped = _mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(xr, h), _mm_xor_ps(_mm_mul_ps(xi, h_swapped), negate_even));
}

void sseKernel(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  const RealBins real(x, h, count, n, acc);
  int32_t p = 0;
  // Two partitions per pass: the accumulator is read and written half as often.
  for (; p + 1 < count; p += 2) {
    const float* x0 = x + p * n;
    const float* h0 = h + p * n;
    const float* x1 = x0 + n;
    const float* h1 = h0 + n;
    for (int32_t k = 0; k < n; k += 4) {
      __m128 a = _mm_loadu_ps(acc + k);
      a = _mm_add_ps(a, complexProductSse(_mm_loadu_ps(x0 + k), _mm_loadu_ps(h0 + k)));
      a = _mm_add_ps(a, complexProductSse(_mm_loadu_ps(x1 + k), _mm_loadu_ps(h1 + k)));
      _mm_storeu_ps(acc + k, a);
    }
  }
  for (; p < count; ++p) {
    const float* x0 = x + p * n;
    const float* h0 = h + p * n;
    for (int32_t k = 0; k < n; k += 4) {
      const __m128 a = _mm_loadu_ps(acc + k);
      _mm_storeu_ps(acc + k, _mm_add_ps(a, complexProductSse(_mm_loadu_ps(x0 + k), _mm_loadu_ps(h0 + k))));
    }
  }
  real.store(acc);
}

// acc + x*h for four bins with two fused multiply-adds: the real parts of x
// against h, then the imaginary parts (negated in the real lanes) against h
// with its pairs swapped.
__attribute__((target("avx2,fma"))) inline __m256 complexMacAvx(__m256 acc, __m256 x, __m256 h) {
  const __m256 negate_even = _mm256_castsi256_ps(_mm256_setr_epi32(
      static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0,
      static_cast<int>(0x80000000u), 0));
  const __m256 xr = _mm256_moveldup_ps(x);
  const __m256 xi = _mm256_xor_ps(_mm256_movehdup_ps(x), negate_even);
  const __m256 h_swapped = _mm256_permute_ps(h, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm256_fmadd_ps(xi, h_swapped, _mm256_fmadd_ps(xr, h, acc));
}

__attribute__((target("avx2,fma"))) void avx2Kernel(const float* x, const float* h, int32_t count, int32_t n,
                                                    float* acc) {
  const RealBins real(x, h, count, n, acc);
  int32_t p = 0;
  for (; p + 1 < count; p += 2) {
    const float* x0 = x + p * n;
    const float* h0 = h + p * n;
    const float* x1 = x0 + n;
    const float* h1 = h0 + n;
    for (int32_t k = 0; k < n; k += 8) {
      __m256 a = _mm256_loadu_ps(acc + k);
      a = complexMacAvx(a, _mm256_loadu_ps(x0 + k), _mm256_loadu_ps(h0 + k));
      a = complexMacAvx(a, _mm256_loadu_ps(x1 + k), _mm256_loadu_ps(h1 + k));
      _mm256_storeu_ps(acc + k, a);
    }
  }
  for (; p < count; ++p) {
    const float* x0 = x + p * n;
    const float* h0 = h + p * n;
    for (int32_t k = 0; k < n; k += 8) {
      _mm256_storeu_ps(acc + k, complexMacAvx(_mm256_loadu_ps(acc + k), _mm256_loadu_ps(x0 + k),
                                              _mm256_loadu_ps(h0 + k)));
    }
  }
  real.store(acc);
}

void sseManyKernel(const float* const* x, const float* h, int32_t count, int32_t n, float* const* acc) {
  for (int32_t j = 0; j < count; ++j) {
    const RealBins real(x[j], h, 1, n, acc[j]);
    for (int32_t k = 0; k < n; k += 4) {
      const __m128 a = _mm_loadu_ps(acc[j] + k);
      _mm_storeu_ps(acc[j] + k, _mm_add_ps(a, complexProductSse(_mm_loadu_ps(x[j] + k), _mm_loadu_ps(h + k))));
    }
    real.store(acc[j]);
  }
}

// Bins outermost: each chunk of h is loaded once for every block.
__attribute__((target("avx2,fma"))) void avx2ManyKernel(const float* const* x, const float* h, int32_t count,
                                                        int32_t n, float* const* acc) {
  constexpr int32_t kMaxBlocks = 8;
  float dc[kMaxBlocks], nyquist[kMaxBlocks];
  if (count > kMaxBlocks) {
    avx2ManyKernel(x, h, kMaxBlocks, n, acc);
    avx2ManyKernel(x + kMaxBlocks, h, count - kMaxBlocks, n, acc + kMaxBlocks);
    return;
  }
  for (int32_t j = 0; j < count; ++j) {
    dc[j] = acc[j][0] + x[j][0] * h[0];
    nyquist[j] = acc[j][1] + x[j][1] * h[1];
  }
  for (int32_t k = 0; k < n; k += 8) {
    const __m256 hk = _mm256_loadu_ps(h + k);
    for (int32_t j = 0; j < count; ++j) {
      _mm256_storeu_ps(acc[j] + k, complexMacAvx(_mm256_loadu_ps(acc[j] + k), _mm256_loadu_ps(x[j] + k), hk));
    }
  }
  for (int32_t j = 0; j < count; ++j) {
    acc[j][0] = dc[j];
    acc[j][1] = nyquist[j];
  }
}

#endif  // VELTO_X86

struct Choice {
  Kernel kernel;
  const char* name;
  ManyKernel many;
};

Choice choose() {
#ifdef VELTO_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    return {avx2Kernel, "avx2+fma", avx2ManyKernel};
  }
  return {sseKernel, "sse2", sseManyKernel};
#else
  return {scalarKernel, "scalar", scalarManyKernel};
#endif
}

// Resolved while the library loads, before any block runs.
const Choice kChoice = choose();
constexpr Choice kFallback{scalarKernel, "scalar", scalarManyKernel};

// Static initialisers of other libraries may run before this one's.
const Choice& choice() { return kChoice.kernel != nullptr ? kChoice : kFallback; }

}  // namespace

void SpectrumMultiplier::accumulate(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  choice().kernel(x, h, count, n, acc);
}

void SpectrumMultiplier::accumulateOneResponse(const float* const* x, const float* h, int32_t count, int32_t n,
                                               float* const* acc) {
  choice().many(x, h, count, n, acc);
}

const char* SpectrumMultiplier::kernelName() { return choice().name; }

void SpectrumMultiplier::accumulateScalar(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  scalarKernel(x, h, count, n, acc);
}

}  // namespace velto

namespace velto {

void SpectrumMultiplier::accumulateBaseline(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
#ifdef VELTO_X86
  sseKernel(x, h, count, n, acc);
#else
  scalarKernel(x, h, count, n, acc);
#endif
}

}  // namespace velto
