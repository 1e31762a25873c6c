/*
 * Smears a mono block with a Gaussian kernel by partitioned convolution. The constructor builds
 * the engine, fills blur_window_ with the taps and hands them over as the engine's response. After
 * that, process and reset only forward to the engine, which holds all the running state.
 */
#include "conditioning/BlurFilter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "dsp/AllocationFailure.h"
#include "dsp/RoundedMath.h"

namespace velto {

namespace {

constexpr int32_t kEngineBlockFrames = kBlockFrames;  // 480
constexpr int32_t kEngineFftSize = 1024;

// Called from the initialiser list, so a bad length throws before the engine is built with it.
int32_t checkedLength(int32_t length) {
  if (length < 1) throw std::invalid_argument("blur: a kernel of at least one tap");
  return length;
}

}  // namespace

BlurFilter::BlurFilter(int32_t length, float sigma)
    : engine_(checkedLength(length), kEngineBlockFrames, kEngineFftSize),
      blur_window_(new (std::nothrow) float[static_cast<std::size_t>(length)]) {
  if (!blur_window_) throw AllocationFailure("blur_window_");
  makeGaussianKernel(sigma, length, blur_window_.get());
  // The engine holds whole blocks only; a kernel longer than that is cut.
  const int32_t capacity = engine_.partitions() * engine_.blockSize();
  engine_.setResponse(blur_window_.get(), std::min(length, capacity));
}

// For sigma 50 and length 480 the centre is 239.5, so taps 239 and 240 share the peak of about
// 0.03. sigma must not be 0, since both divisors are multiples of it.
void BlurFilter::makeGaussianKernel(float sigma, int32_t length, float* kernel) {
  const double centre = (length - 1) * 0.5;
  const double two_sigma_squared = (static_cast<double>(sigma) + sigma) * sigma;
  // Not the usual sigma * sqrt(2 pi): the kernel sums to about 3.76 (+11.5 dB).
  const double divisor = (static_cast<double>(sigma) + sigma) / 3.0;
  for (int32_t i = 0; i < length; ++i) {
    const float t = static_cast<float>(i - centre);
    const float q = -t * t;
    kernel[i] = static_cast<float>(expRounded(q / two_sigma_squared) / divisor);
  }
}

void BlurFilter::reset() { engine_.reset(); }

void BlurFilter::process(BlockIn in, BlockOut out) { engine_.process(in, out); }

}  // namespace velto
