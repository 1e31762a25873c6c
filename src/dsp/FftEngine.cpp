#include "dsp/FftEngine.h"

#include <algorithm>
#include <cstring>

namespace velto {

namespace {

// acc += x * h over the packed spectrum: DC and Nyquist are real, the other
// bins complex pairs.
void multiplyAccumulate(const float* x, const float* h, float* acc, int32_t n) {
  acc[0] += x[0] * h[0];
  acc[1] += x[1] * h[1];
  for (int32_t k = 2; k < n; k += 2) {
    const float xr = x[k], xi = x[k + 1];
    const float hr = h[k], hi = h[k + 1];
    acc[k] += xr * hr - xi * hi;
    acc[k + 1] += xr * hi + xi * hr;
  }
}

}  // namespace

FftEngine::FftEngine(int32_t max_length, int32_t block_size, int32_t fft_size)
    : partitions_(std::max(max_length, block_size) / block_size),
      block_size_(block_size),
      fft_size_(fft_size),
      accumulator_(static_cast<std::size_t>(fft_size)),
      overlap_(new float[static_cast<std::size_t>(block_size)]()),
      response_(new float[static_cast<std::size_t>(partitions_) * block_size]()),
      fft_(fft_size),
      input_spectra_(static_cast<std::size_t>(partitions_) * fft_size),
      response_spectra_(static_cast<std::size_t>(partitions_) * fft_size) {}

void FftEngine::setResponse(const float* taps, int32_t length) {
  if (taps == nullptr) return;
  std::copy_n(taps, length, response_.get());
  std::fill_n(response_spectra_.data(), response_spectra_.size(), 0.0f);
  for (int32_t i = 0; i < partitions_; ++i) {
    float* slot = responseSlot(i);
    std::copy_n(response_.get() + static_cast<std::size_t>(i) * block_size_, block_size_, slot);
    fft_.forward(slot, slot);
  }
}

void FftEngine::process(const float* input, float* output, int32_t count) {
  float* acc = accumulator_.data();
  std::fill_n(acc, fft_size_, 0.0f);

  // The input is copied into slot 0 before output is written, so the two may alias.
  if (partitions_ > 1) {
    std::memmove(inputSlot(1), inputSlot(0),
                 static_cast<std::size_t>(partitions_ - 1) * fft_size_ * sizeof(float));
  }
  float* newest = inputSlot(0);
  std::fill_n(newest, fft_size_, 0.0f);
  std::copy_n(input, count, newest);
  fft_.forward(newest, newest);

  for (int32_t i = 0; i < partitions_; ++i) {
    multiplyAccumulate(inputSlot(i), responseSlot(i), acc, fft_size_);
  }
  const float scale = static_cast<float>(fft_size_);
  for (int32_t j = 0; j < fft_size_; ++j) acc[j] /= scale;
  fft_.backward(acc, acc);

  float* overlap = overlap_.get();
  for (int32_t j = 0; j < count; ++j) output[j] = acc[j] + overlap[j];
  for (int32_t j = 0; j < count; ++j) overlap[j] = acc[count + j];
}

void FftEngine::getTail(float* dest, int32_t length) const {
  if (dest == nullptr || length != block_size_ - 1) return;
  std::copy_n(overlap_.get(), length, dest);
}

void FftEngine::setTail(const float* src, int32_t length) {
  if (src == nullptr || length != block_size_ - 1) return;
  std::copy_n(src, length, overlap_.get());
}

}  // namespace velto
