#include "dsp/PartitionedConvolver.h"

#include <algorithm>

#include "dsp/CrossfadeWindow.h"

namespace velto {

namespace {

std::unique_ptr<float[]> zeros(int32_t count) {
  return std::unique_ptr<float[]>(new float[static_cast<std::size_t>(count)]());
}

}  // namespace

PartitionedConvolver::PartitionedConvolver(int32_t max_taps, int32_t block_size, int32_t fft_size,
                                           int32_t fade_blocks)
    : partitions_(std::max(block_size, max_taps) / block_size),
      block_size_(block_size),
      fade_blocks_(fade_blocks),
      previous_response_(zeros(partitions_ * block_size)),
      current_response_(zeros(partitions_ * block_size)),
      fade_scratch_(zeros(block_size)),
      tail_transfer_(zeros(block_size - 1)),
      window_(sharedCrossfadeWindow(block_size * fade_blocks, fade_blocks / 2 * block_size)),
      outgoing_(std::make_unique<FftEngine>(partitions_ * block_size, block_size, fft_size)),
      active_(std::make_unique<FftEngine>(partitions_ * block_size, block_size, fft_size)),
      stager_(block_size, fft_size, 1) {
  // Hann window over F blocks: the first half rises, the second falls.
  if (!window_) throw std::bad_alloc();
}

PartitionedConvolver::PartitionedConvolver(const PartitionedSpectra* response, int32_t fade_blocks)
    : PartitionedConvolver(response->partitions() * response->blockSize(), response->blockSize(),
                           response->fftSize(), fade_blocks) {
  setResponse(response->taps(), response->length());
}

void PartitionedConvolver::setResponse(const float* response, int32_t length) {
  if (response == nullptr) return;
  std::copy_n(current_response_.get(), length, previous_response_.get());
  std::copy_n(response, length, current_response_.get());
  active_->getTail(tail_transfer_.get(), block_size_ - 1);
  outgoing_->setTail(tail_transfer_.get(), block_size_ - 1);
  active_->setResponse(current_response_.get(), length);
  outgoing_->setResponse(previous_response_.get(), length);
  fade_position_ = 0;
}

void PartitionedConvolver::reset() {
  // A new convolver's previous response is silence, the outgoing engine's too.
  const int32_t capacity = partitions_ * block_size_;
  std::fill_n(previous_response_.get(), capacity, 0.0f);
  outgoing_->setResponse(previous_response_.get(), capacity);
  outgoing_->reset();
  active_->reset();
  stager_.reset();
  fade_position_ = 0;
}

void PartitionedConvolver::prefetchState(bool with_stager) const {
  if (with_stager) stager_.prefetchState();
  active_->prefetchState(true);
  if (fading()) outgoing_->prefetchState(true);
}

void PartitionedConvolver::fadeBlock(const float* spectrum, float* output) {
  const float* rise = fadeIn(fade_position_);
  const float* fall = fadeOut(fade_position_);
  float* scratch = fade_scratch_.get();
  const std::span<const float> one(spectrum, static_cast<std::size_t>(stager_.fftSize()));
  active_->processTransformed(one, std::span<float>(scratch, static_cast<std::size_t>(block_size_)));
  outgoing_->processTransformed(one, std::span<float>(output, static_cast<std::size_t>(block_size_)));
  for (int32_t j = 0; j < block_size_; ++j) output[j] = rise[j] * scratch[j] + output[j] * fall[j];
  ++fade_position_;
}

void PartitionedConvolver::filter(const float* spectra, int32_t blocks, float* output) {
  const int32_t n = stager_.fftSize();
  int32_t k = 0;
  for (; k < blocks && fading(); ++k) fadeBlock(spectra + static_cast<std::size_t>(k) * n, output + k * block_size_);
  // The steady rest on the active engine alone, in one pass where it can.
  if (k < blocks) {
    const auto rest = static_cast<std::size_t>(blocks - k);
    active_->processTransformed(std::span<const float>(spectra + static_cast<std::size_t>(k) * n, rest * n),
                                std::span<float>(output + k * block_size_, rest * block_size_));
  }
}

void PartitionedConvolver::process(BlockIn input, BlockOut output) {
  const int32_t blocks = stager_.stage(input);
  BlockStager::Spectra spectra;
  filterStaged(stager_.transform(blocks, spectra), stager_.output(0, blocks));
  const BlockOut outputs[] = {output};
  stager_.deliver(blocks, outputs);
}

void PartitionedConvolver::processPair(PartitionedConvolver& first, PartitionedConvolver& second, BlockIn input,
                                       BlockOut first_output, BlockOut second_output) {
  // Sharing needs the same blocks in both: the same sizes and the same
  // samples already staged.
  if (!first.stager_.holdsTheSameInputAs(second.stager_)) {
    first.process(input, first_output);
    second.process(input, second_output);
    return;
  }
  const int32_t blocks = first.stager_.stage(input);
  second.stager_.stage(input);
  BlockStager::Spectra scratch;
  const std::span<const float> spectra = first.stager_.transform(blocks, scratch);
  first.filterStaged(spectra, first.stager_.output(0, blocks));
  second.filterStaged(spectra, second.stager_.output(0, blocks));
  const BlockOut first_outputs[] = {first_output};
  const BlockOut second_outputs[] = {second_output};
  first.stager_.deliver(blocks, first_outputs);
  second.stager_.deliver(blocks, second_outputs);
}

}  // namespace velto
