#include "dsp/RealFft.h"

#include <new>

#include "pffft.h"

namespace velto {

RealFft::RealFft(int32_t n) : size_(n), setup_(pffft_new_setup(n, PFFFT_REAL)) {
  if (setup_ == nullptr) throw std::bad_alloc();
}

RealFft::~RealFft() { pffft_destroy_setup(setup_); }

void RealFft::forward(const float* input, float* output) const {
  pffft_transform_ordered(setup_, input, output, nullptr, PFFFT_FORWARD);
}

void RealFft::backward(const float* input, float* output) const {
  pffft_transform_ordered(setup_, input, output, nullptr, PFFFT_BACKWARD);
}

// The fallback's internal order keeps Nyquist last; the packed order is the
// filter order there.
void RealFft::forwardForFilter(const float* input, float* output) const {
  if (kSpectrumLanes == 1) return forward(input, output);
  pffft_transform(setup_, input, output, nullptr, PFFFT_FORWARD);
}

void RealFft::backwardForFilter(const float* input, float* output) const {
  if (kSpectrumLanes == 1) return backward(input, output);
  pffft_transform(setup_, input, output, nullptr, PFFFT_BACKWARD);
}

}  // namespace velto
