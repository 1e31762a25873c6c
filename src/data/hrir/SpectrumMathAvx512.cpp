// The spectrum maths compiled for AVX-512 (eight doubles a vector), without
// fused multiply-adds: the same operations as the baseline build, so the
// same bits.
#include "data/hrir/SpectrumMath.h"
#include "data/hrir/SpectrumMathKernels.h"

namespace velto::data::hrir {

const SpectrumMath& spectrumMathAvx512Build() {
  static constexpr SpectrumMath kAvx512{logOf, logMagnitudeOf, expOf, sinCosPiOf, sinCosOf, scaledOf, accumulateOf};
  return kAvx512;
}

}  // namespace velto::data::hrir
