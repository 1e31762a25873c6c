/*
 * Sets up the partitioned filter's buffers, turns a response into partition spectra, and clears or
 * copies the state carried between blocks. Loading a response fixes which spectra the products
 * read and how many partitions count, while the delay line and overlap tail change independently
 * of it.
 */
#include "dsp/FftEngine.h"

#include <algorithm>

#include "dsp/PartitionedSpectra.h"
#include "dsp/Prefetch.h"

namespace velto {

// Members initialise in declaration order, so the sizes come before the buffers derived from them.
// 1000 taps at B = 480 give 2 partitions, and the last 40 taps have no place.
FftEngine::FftEngine(int32_t max_length, int32_t block_size, int32_t fft_size)
    : partitions_(std::max(max_length, block_size) / block_size),
      block_size_(block_size),
      fft_size_(fft_size),
      history_(historySlots(partitions_)),
      batch_capacity_(batchSlots(partitions_)),
      accumulator_(batch_capacity_ * fft_size > kStackAccumulatorFloats
                       ? AlignedBuffer(static_cast<std::size_t>(batch_capacity_) * fft_size)
                       : AlignedBuffer()),
      overlap_(new float[static_cast<std::size_t>(block_size)]()),
      response_(new float[static_cast<std::size_t>(partitions_) * block_size]()),
      fft_(fft_size),
      input_spectra_(static_cast<std::size_t>(history_) * fft_size),
      response_spectra_(static_cast<std::size_t>(partitions_) * fft_size),
      response_in_use_(response_spectra_.data()) {}

FftEngine::FftEngine(const PartitionedSpectra& response)
    : FftEngine(response.partitions() * response.blockSize(), response.blockSize(), response.fftSize()) {
  setResponse(response.taps(), response.length());
  // The set's slots hold the same values (the same taps through the same
  // transform), for the partitions in use, which are all the products read.
  response_in_use_ = response.spectra();
}

void FftEngine::setResponse(const float* taps, int32_t length) {
  if (taps == nullptr) return;
  std::copy_n(taps, length, response_.get());
  // The transforms run in place, so old spectra fill whole slots; the N - B floats after each
  // partition's taps must be zero again.
  std::fill_n(response_spectra_.data(), response_spectra_.size(), 0.0f);
  for (int32_t i = 0; i < partitions_; ++i) {
    float* slot = responseSlot(i);
    std::copy_n(response_.get() + static_cast<std::size_t>(i) * block_size_, block_size_, slot);
    fft_.forwardForFilter(slot, slot);
  }
  // Counted over all P*B taps, not length, since taps from a longer earlier load still sound.
  used_partitions_ = PartitionedSpectra::partitionsInUse(response_.get(), partitions_ * block_size_, block_size_);
  response_in_use_ = response_spectra_.data();
}

void FftEngine::reset() {
  std::fill_n(overlap_.get(), block_size_, 0.0f);
  std::fill_n(input_spectra_.data(), input_spectra_.size(), 0.0f);
  newest_ = 0;
}

void FftEngine::prefetchState(bool with_history) const {
  const std::size_t spectrum = static_cast<std::size_t>(fft_size_) * sizeof(float);
  prefetch(overlap_.get(), static_cast<std::size_t>(block_size_) * sizeof(float));
  prefetch(response_in_use_, static_cast<std::size_t>(used_partitions_) * spectrum);
  // A single slot holds no earlier input that the next block would read.
  if (with_history && history_ > 1) prefetch(input_spectra_.data(), static_cast<std::size_t>(history_) * spectrum);
}

// B samples through B taps give 2B - 1: at B = 480, 480 go out and 479 remain.
void FftEngine::getTail(float* dest, int32_t length) const {
  if (dest == nullptr || length != block_size_ - 1) return;
  std::copy_n(overlap_.get(), length, dest);
}

void FftEngine::setTail(const float* src, int32_t length) {
  if (src == nullptr || length != block_size_ - 1) return;
  std::copy_n(src, length, overlap_.get());
}

}  // namespace velto
