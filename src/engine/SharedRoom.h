#pragma once

#include <cstdint>

#include "dsp/AudioBlock.h"
#include "reverb/ReverbRoom.h"

namespace velto {

// The room many engines share (a conference's): the built-in stereo room
// response convolved onto the sum of their sends (SpatialAudioProcessor::
// processSendingReverb), wet and unscaled, at the same 96-sample delay and fade in
// from silence as an engine's own reverberation. Throws std::bad_alloc.
class SharedRoom {
 public:
  SharedRoom() = default;

  // Both ears from the block's send; send may be one of them.
  void process(BlockIn send, BlockOut left, BlockOut right) { room_.process(send, left, right); }
  // Back to a new room's state. Allocates nothing.
  void reset() { room_.reset(); }

 private:
  ReverbRoom room_;
};

}  // namespace velto
