#pragma once

#include <cstdint>
#include <memory>

namespace velto {

class Biquad;

// Loss of high frequencies over distance: one high shelf whose cut deepens
// (-0.5 dB per metre) and whose corner moves with the source distance. Starts
// with the 1 m shelf; distances outside [0.1, 50] m keep the last design.
class AirAbsorber {
 public:
  AirAbsorber();
  ~AirAbsorber();
  AirAbsorber(const AirAbsorber&) = delete;
  AirAbsorber& operator=(const AirAbsorber&) = delete;

  // Metres. The history is kept across redesigns.
  void setDistance(float distance_m);

  // in and out may be the same array.
  void process(const float* in, float* out, int32_t count);

  // Clears the shelf's history; its design (the distance last accepted)
  // stays, as a new stage given that distance has it. Allocates nothing.
  void reset();

  // The shelf, for a cascade that runs it ahead of its own sections (see
  // DirectEqualizer::process); null when it could not be allocated.
  Biquad* shelf() const { return filter_.get(); }
  // The shelf allocated: false after a failed allocation, when the stage
  // passes its input through.
  bool complete() const { return filter_ != nullptr; }

 private:
  std::unique_ptr<Biquad> filter_;
};

}  // namespace velto
