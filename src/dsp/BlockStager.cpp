/*
 * Buffers fixed-length calls into whole blocks for a filter and buffers the filtered blocks back
 * into calls. Each call goes stage, then transform if spectra are wanted, then the owner writes
 * its filtered blocks from output(c) on, then deliver. The two fill counts move only in deliver,
 * by opposite amounts, so their sum stays at the preloaded delay.
 */
#include "dsp/BlockStager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dsp/AudioBlock.h"
#include "dsp/Prefetch.h"

namespace velto {

namespace {

std::unique_ptr<float[]> zeros(int32_t count) {
  return std::unique_ptr<float[]>(new float[static_cast<std::size_t>(count)]());
}

int32_t delayOf(int32_t block_size) { return kBlockFrames % block_size; }

}  // namespace

// For B = 128 the delay is 96, so each stage holds 128 - 32 + 480 = 576 samples: the 96 that can
// be left over plus one call. A B that divides kBlockFrames would make the delay zero and the
// remainder here a division by zero.
BlockStager::BlockStager(int32_t block_size, int32_t fft_size, int32_t outputs)
    : block_size_(block_size),
      outputs_(outputs),
      capacity_(block_size - block_size % delayOf(block_size) + kBlockFrames),
      output_fill_(delayOf(block_size)),
      input_stage_(zeros(capacity_)),
      output_stage_(zeros(outputs * capacity_)),
      fft_(fft_size) {
  // Fewer than B samples wait between calls, so a call completes at most this many blocks.
  if ((block_size - 1 + kBlockFrames) / block_size * fft_size > kMaxSpectraFloats) {
    // B = 128 and N = 256 just fit: 607 / 128 = 4 blocks, 1024 floats.
    throw std::invalid_argument("block stager: a call's spectra outgrow the scratch");
  }
}

void BlockStager::reset() {
  input_fill_ = 0;
  output_fill_ = delayOf(block_size_);
  std::fill_n(input_stage_.get(), capacity_, 0.0f);
  std::fill_n(output_stage_.get(), static_cast<std::size_t>(outputs_) * capacity_, 0.0f);
}

// Leaves input_fill_ alone, so block(k) still counts from the stage's start; deliver must follow
// with the same count before the next call stages.
int32_t BlockStager::stage(const float* input, int32_t count) {
  std::copy_n(input, count, input_stage_.get() + input_fill_);
  return (input_fill_ + count) / block_size_;
}

const float* BlockStager::transform(int32_t blocks, Spectra& scratch) const {
  const int32_t n = fft_.size();
  for (int32_t k = 0; k < blocks; ++k) {
    float* slot = scratch.values + static_cast<std::size_t>(k) * n;
    std::copy_n(block(k), block_size_, slot);
    std::fill_n(slot + block_size_, n - block_size_, 0.0f);
    fft_.forwardForFilter(slot, slot);
  }
  return scratch.values;
}

void BlockStager::deliver(float* const* outputs, int32_t count, int32_t blocks) {
  float* in = input_stage_.get();
  const int32_t consumed = blocks * block_size_;
  input_fill_ = input_fill_ + count - consumed;
  // (Past input_fill_ the stage is always written before it is read.)
  std::memmove(in, in + consumed, static_cast<std::size_t>(input_fill_) * sizeof(float));
  // With 64 samples waiting and four blocks of 128 filtered, 512 + 64 - 480 = 96 stay for the next
  // call.
  const int32_t remaining = consumed + output_fill_ - count;
  for (int32_t c = 0; c < outputs_; ++c) {
    float* out = outputStage(c);
    std::copy_n(out, count, outputs[c]);
    std::memmove(out, out + count, static_cast<std::size_t>(remaining) * sizeof(float));
  }
  output_fill_ = remaining;
}

void BlockStager::prefetchState() const {
  prefetch(input_stage_.get(), static_cast<std::size_t>(capacity_) * sizeof(float));
  prefetch(output_stage_.get(), static_cast<std::size_t>(outputs_) * capacity_ * sizeof(float));
}

bool BlockStager::holdsTheSameInputAs(const BlockStager& other) const {
  // Only samples still waiting count; anything past input_fill_ is stale.
  return block_size_ == other.block_size_ && fft_.size() == other.fft_.size() && input_fill_ == other.input_fill_ &&
         std::equal(input_stage_.get(), input_stage_.get() + input_fill_, other.input_stage_.get());
}

}  // namespace velto
