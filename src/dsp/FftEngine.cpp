#include "dsp/FftEngine.h"

#include <algorithm>
#include <cstring>

#include "dsp/PartitionedSpectra.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto {

FftEngine::FftEngine(int32_t max_length, int32_t block_size, int32_t fft_size)
    : partitions_(std::max(max_length, block_size) / block_size),
      block_size_(block_size),
      fft_size_(fft_size),
      history_(partitions_),
      batch_capacity_(partitions_ > 1 ? kMaxBatch : 1),
      accumulator_(static_cast<std::size_t>(batch_capacity_) * fft_size),
      overlap_(new float[static_cast<std::size_t>(block_size)]()),
      response_(new float[static_cast<std::size_t>(partitions_) * block_size]()),
      fft_(fft_size),
      input_spectra_(static_cast<std::size_t>(partitions_) * fft_size),
      response_spectra_(static_cast<std::size_t>(partitions_) * fft_size),
      spectra_(response_spectra_.data()) {}

#ifdef VELTO_STRAIGHTFORWARD
FftEngine::FftEngine(const PartitionedSpectra* response)
    : FftEngine(response->partitions() * response->blockSize(), response->blockSize(), response->fftSize()) {
  setResponse(response->taps(), response->length());
}
#else
FftEngine::FftEngine(const PartitionedSpectra* response)
    : partitions_(response->partitions()),
      block_size_(response->blockSize()),
      fft_size_(response->fftSize()),
      used_partitions_(response->usedPartitions()),
      // Room for a batch's new spectra beside the history its oldest block still needs.
      history_(used_partitions_ > 1 ? used_partitions_ + kMaxBatch - 1 : 1),
      batch_capacity_(used_partitions_ > 1 ? kMaxBatch : 1),
      accumulator_(static_cast<std::size_t>(batch_capacity_) * fft_size_),
      overlap_(new float[static_cast<std::size_t>(block_size_)]()),
      fft_(fft_size_),
      input_spectra_(static_cast<std::size_t>(history_) * fft_size_),
      spectra_(response->spectra()) {}
#endif

void FftEngine::setResponse(const float* taps, int32_t length) {
  if (taps == nullptr || response_ == nullptr) return;
  std::copy_n(taps, length, response_.get());
  std::fill_n(response_spectra_.data(), response_spectra_.size(), 0.0f);
  for (int32_t i = 0; i < partitions_; ++i) {
    float* slot = responseSlot(i);
    std::copy_n(response_.get() + static_cast<std::size_t>(i) * block_size_, block_size_, slot);
    fft_.forward(slot, slot);
  }
  used_partitions_ = PartitionedSpectra::partitionsInUse(response_.get(), partitions_ * block_size_, block_size_);
}

#ifdef VELTO_STRAIGHTFORWARD

// Every partition, a delay line moved by one slot per block, scalar products.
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
    SpectrumMultiplier::accumulateScalar(inputSlot(i), spectra_ + static_cast<std::size_t>(i) * fft_size_, 1,
                                         fft_size_, acc);
  }
  const float scale = static_cast<float>(fft_size_);
  for (int32_t j = 0; j < fft_size_; ++j) acc[j] /= scale;
  fft_.backward(acc, acc);

  float* overlap = overlap_.get();
  for (int32_t j = 0; j < count; ++j) output[j] = acc[j] + overlap[j];
  for (int32_t j = 0; j < count; ++j) overlap[j] = acc[count + j];
}

#else

float* FftEngine::nextSlot() {
  newest_ = newest_ == 0 ? history_ - 1 : newest_ - 1;
  return inputSlot(newest_);
}

void FftEngine::process(const float* input, float* output, int32_t count) {
  // The input is copied in before output is written, so the two may alias.
  float* newest = nextSlot();
  std::copy_n(input, count, newest);
  std::fill_n(newest + count, fft_size_ - count, 0.0f);
  fft_.forward(newest, newest);
  filter(output, count);
}

void FftEngine::processSpectrum(const float* spectrum, float* output, int32_t count) {
  std::copy_n(spectrum, fft_size_, nextSlot());
  filter(output, count);
}

void FftEngine::processBlocks(const float* input, float* output, int32_t blocks) {
  if (!canBatch(blocks)) {
    for (int32_t k = 0; k < blocks; ++k) process(input + k * block_size_, output + k * block_size_, block_size_);
    return;
  }
  for (int32_t k = 0; k < blocks; ++k) {
    float* slot = nextSlot();
    std::copy_n(input + k * block_size_, block_size_, slot);
    std::fill_n(slot + block_size_, fft_size_ - block_size_, 0.0f);
    fft_.forward(slot, slot);
  }
  filterBatch(output, blocks);
}

void FftEngine::processSpectra(const FftEngine& source, float* output, int32_t blocks) {
  if (!canBatch(blocks)) {
    for (int32_t k = 0; k < blocks; ++k) {
      processSpectrum(source.recentSpectrum(blocks - 1 - k), output + k * block_size_, block_size_);
    }
    return;
  }
  for (int32_t k = 0; k < blocks; ++k) std::copy_n(source.recentSpectrum(blocks - 1 - k), fft_size_, nextSlot());
  filterBatch(output, blocks);
}

void FftEngine::filterBatch(float* output, int32_t blocks) {
  // Block k of the batch (0 the oldest) sits blocks-1-k slots after the
  // newest; its partition i meets the slot i further on.
  float* acc[kMaxBatch] = {};
  int32_t slot[kMaxBatch] = {};
  for (int32_t k = 0; k < blocks; ++k) {
    acc[k] = accumulator_.data() + static_cast<std::size_t>(k) * fft_size_;
    std::fill_n(acc[k], fft_size_, 0.0f);
    slot[k] = (newest_ + blocks - 1 - k) % history_;
  }
  SpectrumMultiplier::accumulateBatch(input_spectra_.data(), history_, slot, blocks, spectra_, used_partitions_,
                                      fft_size_, acc);
  const float inverse = 1.0f / static_cast<float>(fft_size_);
  const bool power_of_two = (fft_size_ & (fft_size_ - 1)) == 0;
  float* overlap = overlap_.get();
  for (int32_t k = 0; k < blocks; ++k) {
    float* a = acc[k];
    if (power_of_two) {
      for (int32_t j = 0; j < fft_size_; ++j) a[j] *= inverse;
    } else {
      for (int32_t j = 0; j < fft_size_; ++j) a[j] /= static_cast<float>(fft_size_);
    }
    fft_.backward(a, a);
    float* out = output + k * block_size_;
    for (int32_t j = 0; j < block_size_; ++j) out[j] = a[j] + overlap[j];
    std::copy_n(a + block_size_, block_size_, overlap);
  }
}

void FftEngine::filter(float* output, int32_t count) {
  // Partition i meets the input of i blocks ago: slots newest_.. to the end
  // of the ring, then from its start.
  float* acc = accumulator_.data();
  std::fill_n(acc, fft_size_, 0.0f);
  const int32_t first_run = std::min(used_partitions_, history_ - newest_);
  SpectrumMultiplier::accumulate(inputSlot(newest_), spectra_, first_run, fft_size_, acc);
  if (used_partitions_ > first_run) {
    SpectrumMultiplier::accumulate(inputSlot(0), spectra_ + static_cast<std::size_t>(first_run) * fft_size_,
                                   used_partitions_ - first_run, fft_size_, acc);
  }

  // N is a power of two in every use, so the product with 1/N is the
  // quotient exactly; otherwise divide.
  const float scale = static_cast<float>(fft_size_);
  if ((fft_size_ & (fft_size_ - 1)) == 0) {
    const float inverse = 1.0f / scale;
    for (int32_t j = 0; j < fft_size_; ++j) acc[j] *= inverse;
  } else {
    for (int32_t j = 0; j < fft_size_; ++j) acc[j] /= scale;
  }
  fft_.backward(acc, acc);

  float* overlap = overlap_.get();
  for (int32_t j = 0; j < count; ++j) output[j] = acc[j] + overlap[j];
  std::copy_n(acc + count, count, overlap);
}

#endif

void FftEngine::getTail(float* dest, int32_t length) const {
  if (dest == nullptr || length != block_size_ - 1) return;
  std::copy_n(overlap_.get(), length, dest);
}

void FftEngine::setTail(const float* src, int32_t length) {
  if (src == nullptr || length != block_size_ - 1) return;
  std::copy_n(src, length, overlap_.get());
}

}  // namespace velto
