#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velto {

struct SpectrumKernel;

// The partition products of a frequency-domain delay line: acc += x[p] * h[p]
// for count consecutive slot pairs p (slots n floats apart), over real
// spectra of n floats in RealFft's filter order (groups of 2W floats, W =
// kSpectrumLanes: W real parts, then the W imaginary parts; DC and Nyquist
// at indices 0 and W, plain reals). Each bin sums the partitions in slot order.
// The kernel is chosen once per process for the CPU it runs on: AVX2 where
// present, else SSE2; NEON on AArch64. Every kernel rounds each product and
// sum on its own, so each gives the scalar loop's result bit for bit.
class SpectrumMultiplier {
 public:
  // Most blocks one accumulateBatch call takes in registers.
  static constexpr int32_t kMaxBatch = 4;

  // n is a multiple of 16. Arrays need no particular alignment.
  static void accumulate(const float* x, const float* h, int32_t count, int32_t n, float* acc);

  // Two filters of one input: acc0 += x[p] * h0[p] and acc1 += x[p] * h1[p]
  // over count slot pairs, each input slot loaded once for both. Per bin the
  // same arithmetic, in the same order, as accumulate on each filter.
  static void accumulatePair(const float* x, const float* h0, const float* h1, int32_t count, int32_t n,
                             float* acc0, float* acc1);

  // The partition products of several consecutive blocks at once: for each
  // block j < blocks (at most 4), acc[j] += sum over i < partitions of
  // X(first_slot[j] + i) * h[i], where X(s) is slot s mod ring of the ring of
  // input spectra at x (slots n floats apart) and h[i] the response slot i.
  // Each accumulator stays in registers over all partitions. Per bin the
  // same arithmetic, in the same partition order, as accumulate.
  static void accumulateBatch(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks,
                              const float* h, int32_t partitions, int32_t n, float* const* acc);

  // The kernel in use and its name ("avx2", "sse2", "neon" or "scalar").
  static const SpectrumKernel& kernel();
  static const char* kernelName();
  // Puts the named kernel in use for the whole process, for tools and tests
  // that compare kernels; they call it before any block is processed. False
  // (and no change) when this CPU cannot run it or the build lacks it.
  static bool select(std::string_view name);
  // Every kernel this CPU can run, best (the one in use) first; a caller may
  // run any of them directly.
  static std::span<const SpectrumKernel* const> available();

  // The plain loops, one slot pair at a time, for comparison.
  static void accumulateScalar(const float* x, const float* h, int32_t count, int32_t n, float* acc);
  static void accumulatePairScalar(const float* x, const float* h0, const float* h1, int32_t count, int32_t n,
                                   float* acc0, float* acc1);
  static void accumulateBatchScalar(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks,
                                    const float* h, int32_t partitions, int32_t n, float* const* acc);
};

}  // namespace velto
