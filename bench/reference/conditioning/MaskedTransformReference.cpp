/*
 * Multiplies a real frame's spectrum by stored gains, in place: forward transform, one gain per
 * spectrum entry, division by the size, backward transform. Construction sets all gains to one,
 * and even those flat gains run through both transforms here.
 */
#include "conditioning/MaskedTransform.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "dsp/RealFft.h"
#include "pffft.h"

namespace velto {

// The ordered spectrum, the gains as given and a division by N per entry.
MaskedTransform::MaskedTransform(int32_t fft_size)
    : size_(fft_size), setup_(nullptr), identity_(false) {
  // A power of two shares no bit with its predecessor: 32 & 31 is 0, while 48 & 47 is 32 and
  // throws.
  if (size_ < 32 || size_ > kMaxSize || (size_ & (size_ - 1)) != 0) throw std::invalid_argument("fft_size");
  setup_ = sharedRealSetup(size_);
  if (setup_ == nullptr) throw std::bad_alloc();
  try {
    gains_ = AlignedBuffer(static_cast<std::size_t>(size_ / 2 + 1));
  } catch (const std::bad_alloc&) {
    setup_.reset();
    throw;
  }
  std::fill_n(gains_.data(), size_ / 2 + 1, 1.0f);
}

MaskedTransform::~MaskedTransform() = default;

void MaskedTransform::setGains(const float* gains) { std::copy_n(gains, size_ / 2 + 1, gains_.data()); }

void MaskedTransform::process(float* frame) const {
  const int32_t n = size_;
  const float* gains = gains_.data();
  pffft_transform_ordered(setup_.get(), frame, frame, nullptr, PFFFT_FORWARD);
  frame[0] *= gains[0];
  frame[1] *= gains[1];
  for (int32_t k = 1; k < n / 2; ++k) {
    frame[2 * k] *= gains[k + 1];
    frame[2 * k + 1] *= gains[k + 1];
  }
  // pffft scales neither direction, so without this division a round trip would return the frame n
  // times too large.
  const float scale = static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) frame[i] /= scale;
  pffft_transform_ordered(setup_.get(), frame, frame, nullptr, PFFFT_BACKWARD);
}

}  // namespace velto
