#pragma once

#include <cstdint>
#include <memory>

namespace velto {

// Smears the mono source in time with a Gaussian kernel: a steep low-pass
// with about +11.5 dB at DC and a linear-phase delay of (length - 1) / 2
// samples. The running convolution is done by FFT over 480-sample blocks.
class BlurFilter {
 public:
  // length taps (480 in use), sigma in samples (50 in use). A length of 0 or
  // less, or a failed allocation, gives a stage that leaves blocks unchanged.
  BlurFilter(int32_t length, float sigma);
  ~BlurFilter();
  BlurFilter(const BlurFilter&) = delete;
  BlurFilter& operator=(const BlurFilter&) = delete;

  // count must be 480; in and out may be the same array.
  void process(const float* in, float* out, int32_t count);
  // Forgets every block heard, as a new stage; the kernel stays. Allocates
  // nothing.
  void reset();
  // The engine and the kernel allocated: false after a failed allocation (or
  // for a length of 0 or less), when the stage leaves blocks unchanged.
  bool complete() const;

 private:
  // kernel[i] = exp(-(i - c)^2 / (2 sigma^2)) / (2 sigma / 3), c = (length - 1) / 2.
  static void makeGaussianKernel(float sigma, int32_t length, float* kernel);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto
