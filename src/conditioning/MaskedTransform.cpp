#include "conditioning/MaskedTransform.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "dsp/RealFft.h"
#include "pffft.h"

namespace velto {

// The spectrum stays in the transform library's own order, the pass that the
// ordered layout costs twice per frame saved: the gains are laid out in that
// order once per setting. Every gain carries the 1/N (a power of two, so
// x * (g / N) is the quotient (x * g) / N exactly), which leaves one product
// per entry.
MaskedTransform::MaskedTransform(int32_t fft_size)
    : size_(fft_size), setup_(nullptr), identity_(true) {
  if (size_ < 32 || size_ > kMaxSize || (size_ & (size_ - 1)) != 0) throw std::invalid_argument("fft_size");
  setup_ = sharedRealSetup(size_);
  if (setup_ == nullptr) throw std::bad_alloc();
  try {
    gains_ = AlignedBuffer(static_cast<std::size_t>(size_));
  } catch (const std::bad_alloc&) {
    setup_.reset();
    throw;
  }
  std::fill_n(gains_.data(), size_, 1.0f / static_cast<float>(size_));
}

MaskedTransform::~MaskedTransform() = default;

void MaskedTransform::setGains(const float* gains) {
  // The ordered spectrum's gains, real and imaginary parts alike, then
  // permuted to the library's order (a pure permutation, every value kept).
  float* internal = gains_.data();
  const float inverse = 1.0f / static_cast<float>(size_);
  alignas(16) float ordered[kMaxSize];  // the library's vectors need 16-byte alignment
  ordered[0] = gains[0] * inverse;
  ordered[1] = gains[1] * inverse;
  for (int32_t k = 1; k < size_ / 2; ++k) ordered[2 * k] = ordered[2 * k + 1] = gains[k + 1] * inverse;
  pffft_zreorder(setup_.get(), ordered, internal, PFFFT_BACKWARD);
  identity_ = std::all_of(gains, gains + size_ / 2 + 1, [](float g) { return g == 1.0f; });
}

void MaskedTransform::process(float* frame) const {
  // Both arrays are the library's aligned vectors of four; the products are
  // the same in any lane width.
  using Floats = float __attribute__((vector_size(16), may_alias));
  auto* spectrum = reinterpret_cast<Floats*>(__builtin_assume_aligned(frame, 16));
  const auto* gains = reinterpret_cast<const Floats*>(__builtin_assume_aligned(gains_.data(), 16));
  pffft_transform(setup_.get(), frame, frame, nullptr, PFFFT_FORWARD);
  for (int32_t i = 0; i < size_ / 4; ++i) spectrum[i] *= gains[i];
  pffft_transform(setup_.get(), frame, frame, nullptr, PFFFT_BACKWARD);
}

}  // namespace velto
