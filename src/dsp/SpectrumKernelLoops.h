#pragma once

// The partition-product loops, written once over an instruction set's traits:
//   Isa::kWidth           floats per step (whole groups of RealFft's filter order)
//   Isa::load(p)/store(p, v)   the real and imaginary parts of those bins
//   Isa::complexMulAdd(acc, x, h)   acc + x*h bin by bin
// Included only by the per-instruction-set sources, each compiled with its
// own target flags; everything here has internal linkage so that no copy
// built for one instruction set is shared with a caller built for another.

#include <cstddef>
#include <cstdint>

#include "dsp/RealFft.h"
#include "dsp/SpectrumKernel.h"

namespace velto {
namespace {

// Where the real-valued DC and Nyquist bins sit.
constexpr int32_t kNyquist = kSpectrumLanes;

// DC and Nyquist are real products; the vector loops treat them as one
// complex bin, so these two are summed apart and written back afterwards.
struct RealBins {
  float dc, nyquist;
  RealBins(const float* x, const float* h, int32_t count, int32_t n, const float* acc)
      : dc(acc[0]), nyquist(acc[kNyquist]) {
    for (int32_t p = 0; p < count; ++p) {
      dc += x[p * n] * h[p * n];
      nyquist += x[p * n + kNyquist] * h[p * n + kNyquist];
    }
  }
  void store(float* acc) const {
    acc[0] = dc;
    acc[kNyquist] = nyquist;
  }
};

template <class Isa>
void accumulateLoop(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  const RealBins real(x, h, count, n, acc);
  int32_t p = 0;
  // Two partitions per pass: the accumulator is read and written half as often.
  for (; p + 1 < count; p += 2) {
    const float* x0 = x + p * n;
    const float* h0 = h + p * n;
    const float* x1 = x0 + n;
    const float* h1 = h0 + n;
    for (int32_t k = 0; k < n; k += Isa::kWidth) {
      auto a = Isa::load(acc + k);
      a = Isa::complexMulAdd(a, Isa::load(x0 + k), Isa::load(h0 + k));
      a = Isa::complexMulAdd(a, Isa::load(x1 + k), Isa::load(h1 + k));
      Isa::store(acc + k, a);
    }
  }
  for (; p < count; ++p) {
    const float* x0 = x + p * n;
    const float* h0 = h + p * n;
    for (int32_t k = 0; k < n; k += Isa::kWidth) {
      Isa::store(acc + k, Isa::complexMulAdd(Isa::load(acc + k), Isa::load(x0 + k), Isa::load(h0 + k)));
    }
  }
  real.store(acc);
}

// M consecutive partitions of both filters in one sweep of the bins: each
// bin's two accumulators stay in registers across the M products, each
// input group is loaded once for the two filters.
template <class Isa, int32_t M>
void pairPass(const float* x, const float* h0, const float* h1, int32_t n, float* acc0, float* acc1) {
  for (int32_t k = 0; k < n; k += Isa::kWidth) {
    auto a0 = Isa::load(acc0 + k);
    auto a1 = Isa::load(acc1 + k);
#pragma GCC unroll 4
    for (int32_t i = 0; i < M; ++i) {
      const auto v = Isa::load(x + i * n + k);
      a0 = Isa::complexMulAdd(a0, v, Isa::load(h0 + i * n + k));
      a1 = Isa::complexMulAdd(a1, v, Isa::load(h1 + i * n + k));
    }
    Isa::store(acc0 + k, a0);
    Isa::store(acc1 + k, a1);
  }
}

// Per bin and filter the sums of accumulateLoop, partition after partition
// in slot order; only the loads are shared and fewer.
template <class Isa>
void accumulatePairLoop(const float* x, const float* h0, const float* h1, int32_t count, int32_t n, float* acc0,
                        float* acc1) {
  const RealBins real0(x, h0, count, n, acc0);
  const RealBins real1(x, h1, count, n, acc1);
  constexpr int32_t kSweep = 4;
  int32_t p = 0;
  for (; p + kSweep <= count; p += kSweep) pairPass<Isa, kSweep>(x + p * n, h0 + p * n, h1 + p * n, n, acc0, acc1);
  for (; p + 2 <= count; p += 2) pairPass<Isa, 2>(x + p * n, h0 + p * n, h1 + p * n, n, acc0, acc1);
  if (p < count) pairPass<Isa, 1>(x + p * n, h0 + p * n, h1 + p * n, n, acc0, acc1);
  real0.store(acc0);
  real1.store(acc1);
}

// Partitions are taken a group at a time: within a group the accumulators
// stay in registers across the partitions, and the group's rows (a few KiB)
// are swept chunk by chunk while they sit in L1. A sweep over all partitions
// at once would stride 1 KiB per row and thrash the cache's sets.
constexpr int32_t kPartitionGroup = 8;

template <class Isa, int32_t K>
void batchLoop(const float* x, int32_t ring, const int32_t* first_slot, const float* h, int32_t partitions,
               int32_t n, float* const* acc) {
  float dc[K], nyquist[K];
  for (int32_t j = 0; j < K; ++j) {
    dc[j] = acc[j][0];
    nyquist[j] = acc[j][kNyquist];
    int32_t slot = first_slot[j];
    for (int32_t i = 0; i < partitions; ++i) {
      const float* xs = x + static_cast<std::size_t>(slot) * n;
      dc[j] += xs[0] * h[static_cast<std::size_t>(i) * n];
      nyquist[j] += xs[kNyquist] * h[static_cast<std::size_t>(i) * n + kNyquist];
      slot = slot + 1 == ring ? 0 : slot + 1;
    }
  }
  const float* ring_end = x + static_cast<std::size_t>(ring) * n;
  int32_t slot[K];
#pragma GCC unroll 4
  for (int32_t j = 0; j < K; ++j) slot[j] = first_slot[j];
  for (int32_t group = 0; group < partitions; group += kPartitionGroup) {
    const int32_t group_end = group + kPartitionGroup < partitions ? group + kPartitionGroup : partitions;
    for (int32_t k = 0; k < n; k += Isa::kWidth) {
      typename Isa::Vector a[K];
      const float* xs[K];
#pragma GCC unroll 4
      for (int32_t j = 0; j < K; ++j) {
        a[j] = Isa::load(acc[j] + k);
        xs[j] = x + static_cast<std::size_t>(slot[j]) * n + k;
      }
      const float* hk = h + static_cast<std::size_t>(group) * n + k;
      for (int32_t i = group; i < group_end; ++i, hk += n) {
        const auto hv = Isa::load(hk);
#pragma GCC unroll 4
        for (int32_t j = 0; j < K; ++j) {
          a[j] = Isa::complexMulAdd(a[j], Isa::load(xs[j]), hv);
          xs[j] += n;
          if (xs[j] >= ring_end) xs[j] -= static_cast<std::size_t>(ring) * n;
        }
      }
#pragma GCC unroll 4
      for (int32_t j = 0; j < K; ++j) Isa::store(acc[j] + k, a[j]);
    }
#pragma GCC unroll 4
    for (int32_t j = 0; j < K; ++j) slot[j] = (slot[j] + (group_end - group)) % ring;
  }
#pragma GCC unroll 4
  for (int32_t j = 0; j < K; ++j) {
    acc[j][0] = dc[j];
    acc[j][kNyquist] = nyquist[j];
  }
}

// blocks is 1 to 4 (the dispatcher takes any other count the plain way).
template <class Isa>
void batchDispatch(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                   int32_t partitions, int32_t n, float* const* acc) {
  switch (blocks) {
    case 1: return batchLoop<Isa, 1>(x, ring, first_slot, h, partitions, n, acc);
    case 2: return batchLoop<Isa, 2>(x, ring, first_slot, h, partitions, n, acc);
    case 3: return batchLoop<Isa, 3>(x, ring, first_slot, h, partitions, n, acc);
    default: return batchLoop<Isa, 4>(x, ring, first_slot, h, partitions, n, acc);
  }
}

template <class Isa>
constexpr SpectrumKernel makeSpectrumKernel(const char* name) {
  return {name, accumulateLoop<Isa>, accumulatePairLoop<Isa>, batchDispatch<Isa>};
}

}  // namespace
}  // namespace velto
