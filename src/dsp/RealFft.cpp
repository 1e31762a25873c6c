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

}  // namespace velto
