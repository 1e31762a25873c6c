#include "conditioning/Biquad.h"

namespace velto {

// Section after section, each over the whole block, with the division by a0.
void Biquad::processCascade(std::span<Biquad* const> sections, std::span<float> samples) {
  for (Biquad* section : sections)
    for (float& sample : samples) section->process(sample);
}

}  // namespace velto
