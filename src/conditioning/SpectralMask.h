#pragma once

#include <cstdint>
#include <memory>

namespace velto {

// Short-time spectral shaping of the mono source: 960-sample Hann frames with
// a hop of one block, zero-padded 1024-point real transforms, a zero-phase
// gain per bin and overlap-add. The gains are interpolated between five
// stored curves by a mask angle (180 degrees flat, 0 degrees strongest).
// Delays the signal by exactly one block.
class SpectralMask {
 public:
  // fft_size must be 1024; any other size builds an inert stage.
  explicit SpectralMask(int32_t fft_size);
  // Builds the window every stage shares if the library's loading has not
  // yet; false when it could not be built.
  static bool loadSharedWindow();
  ~SpectralMask();
  SpectralMask(const SpectralMask&) = delete;
  SpectralMask& operator=(const SpectralMask&) = delete;

  // Degrees, any value: folded symmetrically onto [0, 180]. A non-finite
  // angle keeps the current mask. Applies from the next block on.
  void setMaskAngle(float angle_deg);

  // count must be 480. The input is read before anything is written, so in
  // and out may be the same array. Writes nothing, and returns false, when
  // the stage is incomplete or an array is null.
  bool process(const float* in, float* out, int32_t count);

  // Forgets the blocks heard, as a new stage: the next block is the first of
  // a stream, its frame preceded by silence. The mask in force stays.
  // Allocates nothing.
  void reset();

  // Requests what process touches (see dsp/Prefetch.h).
  void prefetchState() const;

  // The gains in force (513, DC, Nyquist, then bins 1..511), or null when the
  // mask could not be allocated.
  const float* mask() const;
  // Every transform, buffer and the mask allocated: false after a failed
  // allocation, when the stage writes nothing.
  bool complete() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto
