#pragma once

#include <cstddef>
#include <cstdint>

namespace velto {

// One instruction set's partition products (see SpectrumMultiplier for what
// they compute). Every kernel is the loops of SpectrumKernelLoops.h over that
// set's vector traits, built in a source file of its own with its flags.
struct SpectrumKernel {
  const char* name;
  // acc += x[p] * h[p] over count consecutive slot pairs of n floats.
  void (*accumulate)(const float* x, const float* h, int32_t count, int32_t n, float* acc);
  // acc0 += x[p] * h0[p] and acc1 += x[p] * h1[p] over the same count input
  // slots: two filters of one input, each input slot loaded once for both.
  void (*accumulatePair)(const float* x, const float* h0, const float* h1, int32_t count, int32_t n, float* acc0,
                         float* acc1);
  // The same for 1 to 4 consecutive blocks of a ring of input spectra.
  void (*accumulateBatch)(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                          int32_t partitions, int32_t n, float* const* acc);
};

// Defined only where the instruction set exists; the CPU may still lack it.
extern const SpectrumKernel kScalarSpectrumKernel;
extern const SpectrumKernel kSse2SpectrumKernel;
extern const SpectrumKernel kAvx2SpectrumKernel;
extern const SpectrumKernel kNeonSpectrumKernel;

}  // namespace velto
