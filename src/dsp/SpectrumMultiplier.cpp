#include "dsp/SpectrumMultiplier.h"

#if defined(__x86_64__) || defined(__i386__)
#define VELTO_X86 1
#include <immintrin.h>
#endif

namespace velto {

namespace {

using Kernel = void (*)(const float*, const float*, int32_t, int32_t, float*);
using BatchKernel = void (*)(const float*, int32_t, const int32_t*, int32_t, const float*, int32_t, int32_t,
                             float* const*);

// DC and Nyquist of a batch: plain real products, partition after partition.
// Kept out of line so that no caller's FMA target contracts them.
__attribute__((noinline)) void batchRealBins(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                   int32_t partitions, int32_t n, float* dc, float* nyquist, float* const* acc) {
  for (int32_t j = 0; j < blocks; ++j) {
    dc[j] = acc[j][0];
    nyquist[j] = acc[j][1];
    int32_t slot = first_slot[j];
    for (int32_t i = 0; i < partitions; ++i) {
      const float* xs = x + static_cast<std::size_t>(slot) * n;
      dc[j] += xs[0] * h[static_cast<std::size_t>(i) * n];
      nyquist[j] += xs[1] * h[static_cast<std::size_t>(i) * n + 1];
      slot = slot + 1 == ring ? 0 : slot + 1;
    }
  }
}

void scalarBatchKernel(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                       int32_t partitions, int32_t n, float* const* acc);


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

void scalarBatchKernel(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                       int32_t partitions, int32_t n, float* const* acc) {
  for (int32_t j = 0; j < blocks; ++j) {
    int32_t slot = first_slot[j];
    for (int32_t i = 0; i < partitions; ++i) {
      scalarKernel(x + static_cast<std::size_t>(slot) * n, h + static_cast<std::size_t>(i) * n, 1, n, acc[j]);
      slot = slot + 1 == ring ? 0 : slot + 1;
    }
  }
}

#ifdef VELTO_X86

// DC and Nyquist are real products; the vector loops treat index 0 and 1 as a
// complex pair, so these two are summed apart and written back afterwards.
struct RealBins {
  float dc, nyquist;
  // Out of line so that no caller's FMA target contracts the products.
  __attribute__((noinline)) RealBins(const float* x, const float* h, int32_t count, int32_t n, const float* acc)
      : dc(acc[0]), nyquist(acc[1]) {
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

// Partitions are taken a group at a time: within a group the accumulators
// stay in registers across the partitions, and the group's rows (a few KiB)
// are swept chunk by chunk while they sit in L1. A sweep over all partitions
// at once would stride 1 KiB per row and thrash the cache's sets.
constexpr int32_t kPartitionGroup = 8;

template <int32_t K>
void sseBatch(const float* x, int32_t ring, const int32_t* first_slot, const float* h, int32_t partitions,
              int32_t n, float* const* acc) {
  float dc[K], nyquist[K];
  batchRealBins(x, ring, first_slot, K, h, partitions, n, dc, nyquist, acc);
  int32_t first[K];
#pragma GCC unroll 4
  for (int32_t j = 0; j < K; ++j) first[j] = first_slot[j];
  for (int32_t group = 0; group < partitions; group += kPartitionGroup) {
    const int32_t group_end = group + kPartitionGroup < partitions ? group + kPartitionGroup : partitions;
    for (int32_t k = 0; k < n; k += 4) {
      __m128 a[K];
      int32_t slot[K];
#pragma GCC unroll 4
      for (int32_t j = 0; j < K; ++j) {
        a[j] = _mm_loadu_ps(acc[j] + k);
        slot[j] = first[j];
      }
      for (int32_t i = group; i < group_end; ++i) {
        const __m128 hk = _mm_loadu_ps(h + static_cast<std::size_t>(i) * n + k);
#pragma GCC unroll 4
        for (int32_t j = 0; j < K; ++j) {
          a[j] = _mm_add_ps(a[j], complexProductSse(_mm_loadu_ps(x + static_cast<std::size_t>(slot[j]) * n + k), hk));
          slot[j] = slot[j] + 1 == ring ? 0 : slot[j] + 1;
        }
      }
#pragma GCC unroll 4
      for (int32_t j = 0; j < K; ++j) _mm_storeu_ps(acc[j] + k, a[j]);
    }
#pragma GCC unroll 4
    for (int32_t j = 0; j < K; ++j) first[j] = (first[j] + (group_end - group)) % ring;
  }
#pragma GCC unroll 4
  for (int32_t j = 0; j < K; ++j) {
    acc[j][0] = dc[j];
    acc[j][1] = nyquist[j];
  }
}

void sseBatchKernel(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                    int32_t partitions, int32_t n, float* const* acc) {
  switch (blocks) {
    case 1: return sseBatch<1>(x, ring, first_slot, h, partitions, n, acc);
    case 2: return sseBatch<2>(x, ring, first_slot, h, partitions, n, acc);
    case 3: return sseBatch<3>(x, ring, first_slot, h, partitions, n, acc);
    case 4: return sseBatch<4>(x, ring, first_slot, h, partitions, n, acc);
    default: return scalarBatchKernel(x, ring, first_slot, blocks, h, partitions, n, acc);
  }
}

template <int32_t K>
__attribute__((target("avx2,fma"))) void avx2Batch(const float* x, int32_t ring, const int32_t* first_slot,
                                                   const float* h, int32_t partitions, int32_t n, float* const* acc) {
  float dc[K], nyquist[K];
  batchRealBins(x, ring, first_slot, K, h, partitions, n, dc, nyquist, acc);
  const float* ring_end = x + static_cast<std::size_t>(ring) * n;
  int32_t slot[K];
#pragma GCC unroll 4
  for (int32_t j = 0; j < K; ++j) slot[j] = first_slot[j];
  for (int32_t group = 0; group < partitions; group += kPartitionGroup) {
    const int32_t group_end = group + kPartitionGroup < partitions ? group + kPartitionGroup : partitions;
    for (int32_t k = 0; k < n; k += 8) {
      __m256 a[K];
      const float* xs[K];
#pragma GCC unroll 4
      for (int32_t j = 0; j < K; ++j) {
        a[j] = _mm256_loadu_ps(acc[j] + k);
        xs[j] = x + static_cast<std::size_t>(slot[j]) * n + k;
      }
      const float* hk = h + static_cast<std::size_t>(group) * n + k;
      for (int32_t i = group; i < group_end; ++i, hk += n) {
        const __m256 hv = _mm256_loadu_ps(hk);
#pragma GCC unroll 4
        for (int32_t j = 0; j < K; ++j) {
          a[j] = complexMacAvx(a[j], _mm256_loadu_ps(xs[j]), hv);
          xs[j] += n;
          if (xs[j] >= ring_end) xs[j] -= static_cast<std::size_t>(ring) * n;
        }
      }
#pragma GCC unroll 4
      for (int32_t j = 0; j < K; ++j) _mm256_storeu_ps(acc[j] + k, a[j]);
    }
#pragma GCC unroll 4
    for (int32_t j = 0; j < K; ++j) slot[j] = (slot[j] + (group_end - group)) % ring;
  }
#pragma GCC unroll 4
  for (int32_t j = 0; j < K; ++j) {
    acc[j][0] = dc[j];
    acc[j][1] = nyquist[j];
  }
}

__attribute__((target("avx2,fma"))) void avx2BatchKernel(const float* x, int32_t ring, const int32_t* first_slot,
                                                         int32_t blocks, const float* h, int32_t partitions,
                                                         int32_t n, float* const* acc) {
  switch (blocks) {
    case 1: return avx2Batch<1>(x, ring, first_slot, h, partitions, n, acc);
    case 2: return avx2Batch<2>(x, ring, first_slot, h, partitions, n, acc);
    case 3: return avx2Batch<3>(x, ring, first_slot, h, partitions, n, acc);
    case 4: return avx2Batch<4>(x, ring, first_slot, h, partitions, n, acc);
    default: return scalarBatchKernel(x, ring, first_slot, blocks, h, partitions, n, acc);
  }
}

#endif  // VELTO_X86

struct Choice {
  Kernel kernel;
  const char* name;
  BatchKernel batch;
};

Choice choose() {
#ifdef VELTO_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    return {avx2Kernel, "avx2+fma", avx2BatchKernel};
  }
  return {sseKernel, "sse2", sseBatchKernel};
#else
  return {scalarKernel, "scalar", scalarBatchKernel};
#endif
}

// Resolved while the library loads, before any block runs.
const Choice kChoice = choose();
constexpr Choice kFallback{scalarKernel, "scalar", scalarBatchKernel};

// Static initialisers of other libraries may run before this one's.
const Choice& choice() { return kChoice.kernel != nullptr ? kChoice : kFallback; }

}  // namespace

void SpectrumMultiplier::accumulate(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  choice().kernel(x, h, count, n, acc);
}

void SpectrumMultiplier::accumulateBatch(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks,
                                         const float* h, int32_t partitions, int32_t n, float* const* acc) {
  if (partitions <= 0) return;
  choice().batch(x, ring, first_slot, blocks, h, partitions, n, acc);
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
