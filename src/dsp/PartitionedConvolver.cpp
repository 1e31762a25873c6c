#include "dsp/PartitionedConvolver.h"

#include <algorithm>
#include <cstring>

#include "dsp/CrossfadeWindow.h"
#include "velto/spatial_audio_extension.h"

namespace velto {

namespace {


std::unique_ptr<float[]> zeros(int32_t count) {
  return std::unique_ptr<float[]>(new float[static_cast<std::size_t>(count)]());
}

}  // namespace

PartitionedConvolver::PartitionedConvolver(float max_length, int32_t block_size, int32_t fft_size,
                                           int32_t fade_blocks)
    : partitions_(static_cast<int32_t>(std::max(static_cast<float>(block_size), max_length) /
                                       static_cast<float>(block_size))),
      block_size_(block_size),
      fade_blocks_(fade_blocks),
      previous_response_(zeros(partitions_ * block_size)),
      current_response_(zeros(partitions_ * block_size)),
      fade_scratch_(zeros(block_size)),
      tail_transfer_(zeros(block_size - 1)),
      fade_in_(zeros(fade_blocks / 2 * block_size)),
      fade_out_(zeros(fade_blocks / 2 * block_size)),
      active_(std::make_unique<FftEngine>(partitions_ * block_size, block_size, fft_size)) {
  outgoing_ = std::make_unique<FftEngine>(partitions_ * block_size, block_size, fft_size);
  buildStagingAndWindow(fade_blocks);
}

#ifdef VELTO_STRAIGHTFORWARD
PartitionedConvolver::PartitionedConvolver(const PartitionedSpectra* response, int32_t fade_blocks)
    : PartitionedConvolver(static_cast<float>(response->partitions() * response->blockSize()),
                           response->blockSize(), response->fftSize(), fade_blocks) {
  setResponse(response->taps(), response->length());
}
#else
PartitionedConvolver::PartitionedConvolver(const PartitionedSpectra* response, int32_t fade_blocks)
    : partitions_(response->partitions()),
      block_size_(response->blockSize()),
      fade_blocks_(fade_blocks),
      fade_scratch_(zeros(block_size_)),
      fade_in_(zeros(fade_blocks / 2 * block_size_)),
      fade_out_(zeros(fade_blocks / 2 * block_size_)),
      active_(std::make_unique<FftEngine>(response)) {
  buildStagingAndWindow(fade_blocks);
}
#endif

void PartitionedConvolver::buildStagingAndWindow(int32_t fade_blocks) {
  const int32_t block_size = block_size_;
  // The staging buffers turn 480-sample calls into whole blocks; the m zeros
  // preloaded into the output stage are the constant delay.
  const int32_t m = kBlockFrames % block_size;
  stage_capacity_ = block_size - block_size % m + kBlockFrames;
  input_stage_ = zeros(stage_capacity_);
  output_stage_ = zeros(stage_capacity_);
  output_fill_ = m;

  // Hann window over F blocks: the first half rises, the second falls.
  const int32_t length = block_size * fade_blocks;
  const int32_t half = fade_blocks / 2 * block_size;
  for (int32_t i = 0; i < half; ++i) {
    fade_in_[i] = crossfadeWindowAt(i, length);
    fade_out_[i] = crossfadeWindowAt(half + i, length);
  }
}

void PartitionedConvolver::setResponse(const float* response, int32_t length) {
  if (response == nullptr || outgoing_ == nullptr) return;
  std::copy_n(current_response_.get(), length, previous_response_.get());
  std::copy_n(response, length, current_response_.get());
  active_->getTail(tail_transfer_.get(), block_size_ - 1);
  outgoing_->setTail(tail_transfer_.get(), block_size_ - 1);
  active_->setResponse(current_response_.get(), length);
  outgoing_->setResponse(previous_response_.get(), length);
  fade_position_ = 0;
}

const float* PartitionedConvolver::filterBlock(const float* input, float* output, const float* spectrum) {
  // The first engine to run transforms the block; the others copy its spectrum.
  auto run = [&](FftEngine& engine, float* out) {
#ifdef VELTO_STRAIGHTFORWARD
    engine.process(input, out, block_size_);  // every engine transforms for itself
#else
    if (spectrum != nullptr) {
      engine.processSpectrum(spectrum, out, block_size_);
    } else {
      engine.process(input, out, block_size_);
      spectrum = engine.newestSpectrum();
    }
#endif
  };
  if (!fading()) {
    run(*active_, output);
    return spectrum;
  }
  const float* rise = fadeIn(fade_position_);
  const float* fall = fadeOut(fade_position_);
  float* scratch = fade_scratch_.get();
  run(*active_, scratch);
#ifdef VELTO_STRAIGHTFORWARD
  run(*outgoing_, output);
  for (int32_t j = 0; j < block_size_; ++j) {
    scratch[j] = rise[j] * scratch[j];
    output[j] = output[j] * fall[j];
    scratch[j] = scratch[j] + output[j];
  }
  std::copy_n(scratch, block_size_, output);
#else
  if (outgoing_ != nullptr) {
    run(*outgoing_, output);
    for (int32_t j = 0; j < block_size_; ++j) output[j] = rise[j] * scratch[j] + output[j] * fall[j];
  } else {
    // Fading in from silence: the outgoing response is all zeros.
    for (int32_t j = 0; j < block_size_; ++j) output[j] = rise[j] * scratch[j];
  }
#endif
  ++fade_position_;
  return spectrum;
}

int32_t PartitionedConvolver::stage(const float* input, int32_t count) {
  std::copy_n(input, count, input_stage_.get() + input_fill_);
  return (input_fill_ + count) / block_size_;
}

void PartitionedConvolver::deliver(float* output, int32_t count, int32_t blocks) {
  float* in = input_stage_.get();
  float* out = output_stage_.get();
  const int32_t consumed = blocks * block_size_;
  const int32_t total = input_fill_ + count;
  input_fill_ = total - consumed;
  std::memmove(in, in + consumed, static_cast<std::size_t>(input_fill_) * sizeof(float));
#ifdef VELTO_STRAIGHTFORWARD
  std::fill_n(in + input_fill_, consumed, 0.0f);
#endif
  // (Past input_fill_ the stage is always written before it is read.)

  std::copy_n(out, count, output);
  output_fill_ = consumed + output_fill_ - count;
  std::memmove(out, out + count, static_cast<std::size_t>(output_fill_) * sizeof(float));
}

void PartitionedConvolver::process(float* output, const float* input, int32_t count) {
  if (output == nullptr || input == nullptr) return;
  const int32_t blocks = stage(input, count);
  int32_t k = 0;
#ifndef VELTO_STRAIGHTFORWARD
  // Fading blocks one by one; the steady rest in one batch.
  for (; k < blocks && fading(); ++k) {
    filterBlock(input_stage_.get() + k * block_size_, output_stage_.get() + output_fill_ + k * block_size_);
  }
  if (k < blocks) {
    active_->processBlocks(input_stage_.get() + k * block_size_, output_stage_.get() + output_fill_ + k * block_size_,
                           blocks - k);
    k = blocks;
  }
#endif
  for (; k < blocks; ++k) {
    filterBlock(input_stage_.get() + k * block_size_, output_stage_.get() + output_fill_ + k * block_size_);
  }
  deliver(output, count, blocks);
}

void PartitionedConvolver::processPair(PartitionedConvolver& first, float* first_output, PartitionedConvolver& second,
                                       float* second_output, const float* input, int32_t count) {
#ifndef VELTO_STRAIGHTFORWARD
  // Sharing needs the same blocks in both: the same sizes and the same
  // samples already staged.
  const bool same_stream =
      first.block_size_ == second.block_size_ && first.active_->fftSize() == second.active_->fftSize() &&
      first.input_fill_ == second.input_fill_ &&
      std::equal(first.input_stage_.get(), first.input_stage_.get() + first.input_fill_, second.input_stage_.get());
  if (same_stream && first_output != nullptr && second_output != nullptr && input != nullptr) {
    const int32_t blocks = first.stage(input, count);
    second.stage(input, count);
    const int32_t b = first.block_size_;
    // The blocks still fading in either run one by one; the steady rest in one batch.
    const int32_t steady_from =
        std::min(blocks, std::max({0, first.fade_blocks_ / 2 - first.fade_position_,
                                   second.fade_blocks_ / 2 - second.fade_position_}));
    const bool batch = steady_from < blocks && first.active_->canBatch(blocks - steady_from) &&
                       second.active_->canBatch(blocks - steady_from);
    const int32_t single_until = batch ? steady_from : blocks;
    int32_t k = 0;
    for (; k < single_until; ++k) {
      const float* spectrum =
          first.filterBlock(first.input_stage_.get() + k * b, first.output_stage_.get() + first.output_fill_ + k * b);
      second.filterBlock(second.input_stage_.get() + k * b, second.output_stage_.get() + second.output_fill_ + k * b,
                         spectrum);
    }
    if (batch) {
      first.active_->processBlocks(first.input_stage_.get() + k * b,
                                   first.output_stage_.get() + first.output_fill_ + k * b, blocks - k);
      second.active_->processSpectra(*first.active_, second.output_stage_.get() + second.output_fill_ + k * b,
                                     blocks - k);
    }
    first.deliver(first_output, count, blocks);
    second.deliver(second_output, count, blocks);
    return;
  }
#endif
  first.process(first_output, input, count);
  second.process(second_output, input, count);
}

}  // namespace velto
