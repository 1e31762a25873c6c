#pragma once

#include <cstdint>
#include <memory>

namespace velto {

class AirAbsorber;

// Direction-dependent colouring of the mono source ahead of the HRIR pair:
// peaking sections for sources in front and behind, and for sources well
// below or above, scaled by a weight that peaks at each zone's centre.
// Directions outside the four zones pass uncoloured. Sections keep their
// history across redesigns and across blocks in which they sit idle.
class DirectEqualizer {
 public:
  DirectEqualizer();
  ~DirectEqualizer();
  DirectEqualizer(const DirectEqualizer&) = delete;
  DirectEqualizer& operator=(const DirectEqualizer&) = delete;

  // Degrees; any finite azimuth (wrapped into [0, 360)), elevation in
  // [-90, 90]. Anything else (NaN included) keeps the current equalisation.
  void setDirection(float azimuth, float elevation);

  // in and out may be the same array. With air (non-owned, may be null), its
  // shelf runs first, in the same pass: the result of air->process and then
  // process, at about the cost of the equalisation alone.
  void process(const float* in, float* out, int32_t count, AirAbsorber* air = nullptr);

  // Clears every section's history, idle ones too; the equalisation of the
  // direction in force stays, as a new stage given that direction has it.
  // Allocates nothing.
  void reset();
  // Every section allocated: false after a failed allocation, when the
  // stage passes its input through uncoloured.
  bool complete() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto
