#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AudioBlock.h"
#include "dsp/FftEngine.h"

namespace velto {

// Smears the mono source in time with a Gaussian kernel: a steep low-pass
// with about +11.5 dB at DC and a linear-phase delay of (length - 1) / 2
// samples. The running convolution is done by FFT over 480-sample blocks.
class BlurFilter {
 public:
  // length taps (480 in use), sigma in samples (50 in use). Throws
  // std::invalid_argument for a length below 1, AllocationFailure naming
  // blur_window_ when the kernel cannot be had, std::bad_alloc when the
  // engine cannot.
  BlurFilter(int32_t length, float sigma);

  // in and out may be the same array.
  void process(BlockIn in, BlockOut out);
  // Forgets every block heard, as a new stage; the kernel stays. Allocates
  // nothing.
  void reset();

 private:
  // kernel[i] = exp(-(i - c)^2 / (2 sigma^2)) / (2 sigma / 3), c = (length - 1) / 2.
  static void makeGaussianKernel(float sigma, int32_t length, float* kernel);

  FftEngine engine_;
  std::unique_ptr<float[]> blur_window_;
};

}  // namespace velto
