#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AlignedBuffer.h"
#include "dsp/AudioBlock.h"

namespace velto {

class MaskedTransform;

// Short-time spectral shaping of the mono source: 960-sample Hann frames with
// a hop of one block, zero-padded 1024-point real transforms, a zero-phase
// gain per bin and overlap-add. The gains are interpolated between five
// stored curves by a mask angle (180 degrees flat, 0 degrees strongest).
// Delays the signal by exactly one block.
class SpectralMask {
 public:
  // Throws AllocationFailure naming the array that could not be had
  // (output_buffer_, mask_, or windows_ when the shared window is missing),
  // std::bad_alloc when the transforms cannot be had.
  SpectralMask();
  // Builds the window every stage shares if the library's loading has not
  // yet; false when it could not be built.
  static bool loadSharedWindow();
  ~SpectralMask();
  SpectralMask(const SpectralMask&) = delete;
  SpectralMask& operator=(const SpectralMask&) = delete;

  // Degrees, any value: folded symmetrically onto [0, 180]. A non-finite
  // angle keeps the current mask. Applies from the next block on.
  void setMaskAngle(float angle_deg);

  // The input is read before anything is written, so in and out may be the
  // same array.
  void process(BlockIn in, BlockOut out);

  // Forgets the blocks heard, as a new stage: the next block is the first of
  // a stream, its frame preceded by silence. The mask in force stays.
  // Allocates nothing.
  void reset();

  // Requests what process touches (see dsp/Prefetch.h).
  void prefetchState() const;

  // The gains in force: 513, DC, Nyquist, then bins 1..511.
  const float* mask() const { return mask_.get(); }

 private:
  // What a block touches, in the order it does: the previous input block,
  // the shared window; the saved half frame, the gains and the transforms'
  // setup only for a mask that is not flat. The frame itself is the block's
  // scratch on the stack.
  AlignedBuffer frame_;                     // the previous input block
  std::shared_ptr<const float> windows_;   // the process's one window (960 floats)
  std::unique_ptr<float[]> output_buffer_;  // second half of the previous result
  bool saved_is_windowed_previous_ = false;  // the previous frame was flat: output_buffer_ is not written
  std::unique_ptr<MaskedTransform> fft_setup_;  // the transforms and the mask's gains
  std::unique_ptr<float[]> mask_;
};

}  // namespace velto
