#pragma once

#include <cstdint>

#include "dsp/DistanceGain.h"
#include "reverb/ReverbRoom.h"

namespace velto {

// Room sound beside the direct path: the source through the built-in stereo
// room response, one convolver output per ear, scaled by the inverse-square-root
// distance law stepped once per accepted distance change. Returns the wet
// signal only; while disabled it leaves its outputs untouched and its
// convolution history stands still.
class ReverbStereo {
 public:
  // Loads the built-in response; throws std::bad_alloc.
  explicit ReverbStereo(int32_t sample_rate);

  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Accepts d >= 0.5 and steps the gain once toward 1/sqrt(d); otherwise
  // prints the invalid-distance message and returns -1.
  int32_t setDistance(float distance);
  // count is kBlockFrames. -1 if an array is null.
  int32_t process(const float* input, float* left, float* right, int32_t count);

  // Requests what process touches (see dsp/Prefetch.h).
  void prefetchState() const { room_.prefetchState(); }

  // Back to the state of a new reverb given the same switch and distance:
  // no input heard, the convolution's fade in from silence starting again,
  // and the gain a new one's after one step toward the distance last
  // accepted (the step its setDistance takes). Allocates nothing.
  void reset();

  float gain() const { return gain_; }

 private:
  float distance_ = 1.0f;  // the last accepted
  float gain_ = 1.0f;
  bool enabled_ = false;
  ReverbRoom room_;
  DistanceGain distance_gain_;
};

}  // namespace velto
