// The engine's filtering: a ring delay line, the partitions in use only, the
// instruction set's kernels, and up to kMaxBatch blocks per pass over the
// response.
#include <algorithm>

#include "dsp/FftEngine.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto {

// Room for a batch's new spectra beside the history its oldest block still needs.
int32_t FftEngine::historySlots(int32_t partitions) { return partitions > 1 ? partitions + kMaxBatch - 1 : 1; }
int32_t FftEngine::batchSlots(int32_t partitions) { return partitions > 1 ? kMaxBatch : 1; }

float* FftEngine::nextSlot() {
  newest_ = newest_ == 0 ? history_ - 1 : newest_ - 1;
  return inputSlot(newest_);
}

void FftEngine::process(std::span<const float> input, std::span<float> output) {
  // The input is copied in before output is written, so the two may alias.
  const auto count = static_cast<int32_t>(input.size());
  float* newest = nextSlot();
  std::copy_n(input.data(), count, newest);
  std::fill_n(newest + count, fft_size_ - count, 0.0f);
  fft_.forwardForFilter(newest, newest);
  Accumulators stack;
  filter(input_spectra_.data(), newest_, output.data(), count, accumulators(stack));
}

void FftEngine::processTransformed(std::span<const float> spectrum_span, std::span<float> output_span) {
  const float* spectra = spectrum_span.data();
  float* output = output_span.data();
  const auto blocks = static_cast<int32_t>(output_span.size()) / block_size_;
  Accumulators stack;
  float* const scratch = accumulators(stack);
  if (history_ == 1) {
    // One partition: no delay line to keep, so the products read the caller's spectra in place.
    for (int32_t k = 0; k < blocks; ++k) {
      float* acc = scratch;
      std::fill_n(acc, fft_size_, 0.0f);
      SpectrumMultiplier::accumulate(spectra + static_cast<std::size_t>(k) * fft_size_, response_in_use_,
                                     used_partitions_, fft_size_, acc);
      finish(acc, output + k * block_size_, block_size_);
    }
    return;
  }
  const bool batch = batches(blocks);
  for (int32_t k = 0; k < blocks; ++k) {
    std::copy_n(spectra + static_cast<std::size_t>(k) * fft_size_, fft_size_, nextSlot());
    if (!batch) filter(input_spectra_.data(), newest_, output + k * block_size_, block_size_, scratch);
  }
  if (batch) filterBatch(input_spectra_.data(), newest_, output, blocks, scratch);
}

void FftEngine::processTransformedAfter(const FftEngine& leader, std::span<const float> spectra,
                                        std::span<float> output_span) {
  float* output = output_span.data();
  const auto blocks = static_cast<int32_t>(output_span.size()) / block_size_;
  // One partition keeps no delay line; otherwise the leader's ring holds
  // the blocks, block k (0 the oldest) blocks-1-k slots after its newest.
  // Its later blocks overwrite none of the slots an earlier one's products
  // read, as history_ >= used partitions + blocks - 1 wherever more than
  // one block is staged (a batch) or the blocks come one at a time.
  if (history_ == 1) return processTransformed(spectra, output_span);
  Accumulators stack;
  float* const scratch = accumulators(stack);
  const float* ring = leader.input_spectra_.data();
  if (batches(blocks)) return filterBatch(ring, leader.newest_, output, blocks, scratch);
  for (int32_t k = 0; k < blocks; ++k) {
    filter(ring, (leader.newest_ + blocks - 1 - k) % history_, output + k * block_size_, block_size_, scratch);
  }
}

void FftEngine::filterBatch(const float* ring, int32_t newest, float* output, int32_t blocks, float* scratch) {
  // Block k of the batch (0 the oldest) sits blocks-1-k slots after the
  // newest; its partition i meets the slot i further on.
  float* acc[kMaxBatch] = {};
  int32_t slot[kMaxBatch] = {};
  for (int32_t k = 0; k < blocks; ++k) {
    acc[k] = scratch + static_cast<std::size_t>(k) * fft_size_;
    std::fill_n(acc[k], fft_size_, 0.0f);
    slot[k] = (newest + blocks - 1 - k) % history_;
  }
  SpectrumMultiplier::accumulateBatch(ring, history_, slot, blocks, response_in_use_,
                                      used_partitions_, fft_size_, acc);
  for (int32_t k = 0; k < blocks; ++k) finish(acc[k], output + k * block_size_, block_size_);
}

void FftEngine::filter(const float* ring, int32_t newest, float* output, int32_t count, float* acc) {
  // Partition i meets the input of i blocks ago: slots newest.. to the end
  // of the ring, then from its start.
  std::fill_n(acc, fft_size_, 0.0f);
  const float* spectra = response_in_use_;
  const int32_t first_run = std::min(used_partitions_, history_ - newest);
  SpectrumMultiplier::accumulate(ring + static_cast<std::size_t>(newest) * fft_size_, spectra, first_run,
                                 fft_size_, acc);
  if (used_partitions_ > first_run) {
    SpectrumMultiplier::accumulate(ring, spectra + static_cast<std::size_t>(first_run) * fft_size_,
                                   used_partitions_ - first_run, fft_size_, acc);
  }
  finish(acc, output, count);
}

void FftEngine::finish(float* acc, float* output, int32_t count) {
  // N is a power of two in every use, so the product with 1/N is the
  // quotient exactly; otherwise divide.
  const float scale = static_cast<float>(fft_size_);
  if ((fft_size_ & (fft_size_ - 1)) == 0) {
    const float inverse = 1.0f / scale;
    for (int32_t j = 0; j < fft_size_; ++j) acc[j] *= inverse;
  } else {
    for (int32_t j = 0; j < fft_size_; ++j) acc[j] /= scale;
  }
  fft_.backwardForFilter(acc, acc);

  float* overlap = overlap_.get();
  for (int32_t j = 0; j < count; ++j) output[j] = acc[j] + overlap[j];
  std::copy_n(acc + count, count, overlap);
}

}  // namespace velto
