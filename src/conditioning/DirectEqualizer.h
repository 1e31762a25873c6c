#pragma once

#include <array>
#include <cstdint>

#include "conditioning/Biquad.h"
#include "dsp/AudioBlock.h"

namespace velto {

// Direction-dependent colouring of the mono source ahead of the HRIR pair:
// peaking sections for sources in front and behind, and for sources well
// below or above, scaled by a weight that peaks at each zone's centre.
// Directions outside the four zones pass uncoloured. Sections keep their
// history across redesigns and across blocks in which they sit idle.
class DirectEqualizer {
 public:
  DirectEqualizer() = default;
  // The sections point into the stage.
  DirectEqualizer(const DirectEqualizer&) = delete;
  DirectEqualizer& operator=(const DirectEqualizer&) = delete;

  // Degrees; any finite azimuth (wrapped into [0, 360)), elevation in
  // [-90, 90]. Anything else (NaN included) keeps the current equalisation.
  void setDirection(float azimuth, float elevation);

  // in and out may be the same array.
  void process(BlockIn in, BlockOut out);

  // Clears every section's history, idle ones too; the equalisation of the
  // direction in force stays, as a new stage given that direction has it.
  // Allocates nothing.
  void reset();

  // The sections of the direction in force, in the order they apply, for
  // an owner that runs them in one pass with another stage's (process is
  // this alone).
  static constexpr int32_t kMaxSections = 4;
  void addSectionsTo(BiquadCascade& cascade);

 private:
  void activate(Biquad& section) { active_sections_[static_cast<std::size_t>(active_count_++)] = &section; }

  Biquad shelf_;
  Biquad peak1_;
  Biquad peak2_;
  Biquad peak3_;
  Biquad peak4_;
  // Non-owning: the sections above, in application order.
  std::array<Biquad*, kMaxSections> active_sections_{};
  int32_t active_count_ = 0;
};

}  // namespace velto
