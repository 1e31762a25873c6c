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

  // acc[j] += x[j] * h for j < count: one response slot against the input
  // slots of several blocks, each into its own accumulator, so that h is
  // read once for all of them. Per bin the same arithmetic as accumulate.
  static void accumulateOneResponse(const float* const* x, const float* h, int32_t count, int32_t n,
                                    float* const* acc);

  // The name of the kernel in use ("avx2+fma", "sse2" or "scalar").
  static const char* kernelName();

  // The plain loop, one slot pair at a time, for comparison.
  static void accumulateScalar(const float* x, const float* h, int32_t count, int32_t n, float* acc);
  // The kernel every CPU of the architecture has (SSE2 on x86), whatever
  // this one offers beyond it.
  static void accumulateBaseline(const float* x, const float* h, int32_t count, int32_t n, float* acc);
};

}  // namespace velto
