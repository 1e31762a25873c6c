#pragma once

#include <cstdint>

namespace velto {

// The partition products of a frequency-domain delay line: acc += x[p] * h[p]
// for count consecutive slot pairs p (slots n floats apart), over the packed
// real spectrum of n floats (index 0 DC and 1 Nyquist as plain reals, then
// re/im pairs of bins 1..n/2-1). Each bin sums the partitions in slot order.
// The kernel is chosen once per process for the CPU it runs on: AVX2 with FMA
// where present, else SSE2, whose result equals the scalar loop's bit for bit.
class SpectrumMultiplier {
 public:
  // n is a multiple of 8. Arrays need no particular alignment.
  static void accumulate(const float* x, const float* h, int32_t count, int32_t n, float* acc);

  // The partition products of several consecutive blocks at once: for each
  // block j < blocks (at most 4), acc[j] += sum over i < partitions of
  // X(first_slot[j] + i) * h[i], where X(s) is slot s mod ring of the ring of
  // input spectra at x (slots n floats apart) and h[i] the response slot i.
  // Each accumulator stays in registers over all partitions. Per bin the
  // same arithmetic, in the same partition order, as accumulate.
  static void accumulateBatch(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks,
                              const float* h, int32_t partitions, int32_t n, float* const* acc);

  // The name of the kernel in use ("avx2+fma", "sse2" or "scalar").
  static const char* kernelName();

  // The plain loop, one slot pair at a time, for comparison.
  static void accumulateScalar(const float* x, const float* h, int32_t count, int32_t n, float* acc);
  // The kernel every CPU of the architecture has (SSE2 on x86), whatever
  // this one offers beyond it.
  static void accumulateBaseline(const float* x, const float* h, int32_t count, int32_t n, float* acc);
};

}  // namespace velto
