#pragma once

#include <cstdint>

#include "conditioning/Biquad.h"
#include "dsp/AudioBlock.h"

namespace velto {

// Loss of high frequencies over distance: one high shelf whose cut deepens
// (-0.5 dB per metre) and whose corner moves with the source distance. Starts
// with the 1 m shelf; distances outside [0.1, 50] m keep the last design.
class AirAbsorber {
 public:
  AirAbsorber();

  // Metres. The history is kept across redesigns.
  void setDistance(float distance_m);

  // in and out may be the same array.
  void process(BlockIn in, BlockOut out);

  // Clears the shelf's history; its design (the distance last accepted)
  // stays, as a new stage given that distance has it. Allocates nothing.
  void reset();

  // Its sections, for an owner that runs them in one pass with another
  // stage's (process is this alone).
  static constexpr int32_t kSections = 1;
  void addSectionsTo(BiquadCascade& cascade) { cascade.add(shelf_); }

 private:
  Biquad shelf_;
  float designed_m_ = -1.0f;  // the distance of the shelf's design; none accepted yet at first
};

}  // namespace velto
