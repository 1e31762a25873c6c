/*
 * Asks the CPU at run time which vector builds it can run and hands out the matching table of
 * function pointers, with the baseline table as the answer when neither wide build applies.
 */
#include "data/hrir/SpectrumMath.h"

#include "data/hrir/SpectrumMathKernels.h"

namespace velto::data::hrir {

#if defined(VELTO_SPECTRUM_MATH_X86)
// SpectrumMathAvx2.cpp, SpectrumMathAvx512.cpp.
const SpectrumMath& spectrumMathAvx2Build();
const SpectrumMath& spectrumMathAvx512Build();
#endif

const SpectrumMath& spectrumMathBaseline() {
  static constexpr SpectrumMath kBaseline{logOf, logMagnitudeOf, expOf, sinCosPiOf, sinCosOf, scaledOf, accumulateOf};
  return kBaseline;
}

const SpectrumMath* spectrumMathAvx2() {
#if defined(VELTO_SPECTRUM_MATH_X86)
  if (__builtin_cpu_supports("avx2")) return &spectrumMathAvx2Build();
#endif
  return nullptr;
}

const SpectrumMath* spectrumMathAvx512() {
#if defined(VELTO_SPECTRUM_MATH_X86)
  if (__builtin_cpu_supports("avx512f")) return &spectrumMathAvx512Build();
#endif
  return nullptr;
}

const SpectrumMath& spectrumMath() {
  // Probed once, on the first call; the language makes this initialisation thread-safe, and later
  // calls only read the pointer.
  static const SpectrumMath* const kChosen = [] {
    const SpectrumMath* widest = spectrumMathAvx512();
    return widest != nullptr ? widest : spectrumMathAvx2();
  }();
  return kChosen != nullptr ? *kChosen : spectrumMathBaseline();
}

}  // namespace velto::data::hrir
