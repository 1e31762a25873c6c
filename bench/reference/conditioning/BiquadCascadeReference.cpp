#include "conditioning/Biquad.h"

namespace velto {

// Section after section, each over the whole block, with the division by a0.
void Biquad::processCascade(Biquad* const* sections, int32_t n, float* samples, int32_t count) {
  for (int32_t k = 0; k < n; ++k)
    for (int32_t i = 0; i < count; ++i) sections[k]->process(samples[i]);
}

}  // namespace velto
