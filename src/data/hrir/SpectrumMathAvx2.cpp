// The spectrum maths compiled for AVX2 (four doubles a vector), without
// fused multiply-adds: the same operations as the baseline build, so the
// same bits.
#include "data/hrir/SpectrumMath.h"
#include "data/hrir/SpectrumMathKernels.h"

namespace velto::data::hrir {

const SpectrumMath& spectrumMathAvx2Build() {
  static constexpr SpectrumMath kAvx2{logOf, logMagnitudeOf, expOf, sinCosPiOf, sinCosOf, scaledOf, accumulateOf};
  return kAvx2;
}

}  // namespace velto::data::hrir
