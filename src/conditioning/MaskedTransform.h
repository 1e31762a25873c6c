#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AlignedBuffer.h"

struct PFFFT_Setup;

namespace velto {

// One frame's trip through the spectrum: the forward real transform, a
// zero-phase gain per bin, the 1/N that makes the two transforms together the
// identity, and the backward transform. The gains start flat.
class MaskedTransform {
 public:
  static constexpr int32_t kMaxSize = 1024;

  // fft_size: a power of two from 32 to kMaxSize, else std::invalid_argument.
  // Throws std::bad_alloc when the transform or the gains cannot be had.
  explicit MaskedTransform(int32_t fft_size);
  ~MaskedTransform();
  MaskedTransform(const MaskedTransform&) = delete;
  MaskedTransform& operator=(const MaskedTransform&) = delete;

  // fft_size / 2 + 1 gains in the ordered layout: DC, Nyquist, then bins 1
  // to fft_size / 2 - 1. Applies from the next process on.
  void setGains(const float* gains);

  // frame: fft_size floats from the transform library's allocator, filtered
  // in place.
  void process(float* frame) const;

  // Whether process may be skipped, the frame left as it is: with every gain
  // 1 the pair is the identity but for its rounding (within 1.5e-6 of a
  // frame's peak), so this build skips it; the reference build never does.
  bool identity() const { return identity_; }

 private:
  int32_t size_;
  std::shared_ptr<PFFFT_Setup> setup_;  // the process's one setup of this size
  AlignedBuffer gains_;
  bool identity_;
};

}  // namespace velto
