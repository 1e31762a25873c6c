#pragma once

#include <cstdint>

#include "dsp/AudioBlock.h"
#include "reverb/ReverbRoom.h"

namespace velto {

// The room many engines share (a conference's): the built-in stereo room
// response convolved onto the sum of their sends (SpatialAudioProcessor::
// setReverbSent), wet and unscaled, at the same 96-sample delay and fade in
// from silence as an engine's own reverberation. Throws std::bad_alloc.
class SharedRoom {
 public:
  SharedRoom() = default;

  // One block of kBlockFrames: send in, both ears out.
  void process(const float* send, float* left, float* right) { room_.process(send, left, right, kBlockFrames); }
  // Back to a new room's state. Allocates nothing.
  void reset() { room_.reset(); }

 private:
  ReverbRoom room_;
};

}  // namespace velto
