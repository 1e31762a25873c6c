#include "dsp/RealFft.h"

#include <algorithm>
#include <new>

#include "dsp/PffftSetup.h"
#include "dsp/SharedTable.h"

namespace velto {

std::shared_ptr<PFFFT_Setup> sharedRealSetup(int32_t n) {
  return SharedTable<PFFFT_Setup, int32_t>::get(n, [n] {
    PFFFT_Setup* setup = velto_pffft_new_setup(n, PFFFT_REAL);
    return setup != nullptr ? std::shared_ptr<PFFFT_Setup>(setup, pffft_destroy_setup) : nullptr;
  });
}

RealFft::RealFft(int32_t n) : size_(n), setup_(sharedRealSetup(n)) {
  if (setup_ == nullptr) throw std::bad_alloc();
}

RealFft::~RealFft() = default;

void RealFft::forward(const float* input, float* output) const {
  pffft_transform_ordered(setup_.get(), input, output, nullptr, PFFFT_FORWARD);
}

void RealFft::backward(const float* input, float* output) const {
  pffft_transform_ordered(setup_.get(), input, output, nullptr, PFFFT_BACKWARD);
}

namespace {

// The library's groups (W/2 real parts, W/2 imaginary parts) merged in
// pairs, or split again: the middle quarters of every 2W floats swap.
void swapMiddleQuarters(float* spectrum, int32_t n) {
  constexpr int32_t q = kLibraryLanes;
  for (int32_t i = 0; i < n; i += 4 * q) std::swap_ranges(spectrum + i + q, spectrum + i + 2 * q, spectrum + i + 2 * q);
}

}  // namespace

// The fallback's internal order keeps Nyquist last; the packed order is the
// filter order there.
void RealFft::forwardForFilter(const float* input, float* output) const {
  if (kSpectrumLanes == 1) return forward(input, output);
  pffft_transform(setup_.get(), input, output, nullptr, PFFFT_FORWARD);
  swapMiddleQuarters(output, size_);
}

void RealFft::backwardForFilter(float* input, float* output) const {
  if (kSpectrumLanes == 1) return backward(input, output);
  swapMiddleQuarters(input, size_);
  pffft_transform(setup_.get(), input, output, nullptr, PFFFT_BACKWARD);
}

}  // namespace velto
