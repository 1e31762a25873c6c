/*
 * Runs blocks of one input stream through FFT engines, with a second engine joining in while a
 * change of response fades. A call stages its input, filters the spectra of the completed blocks
 * into the stager's output stage and delivers from there. fade_position_ picks the path:
 * setResponse and reset put it at 0, and each faded block moves it on until the active engine runs
 * alone.
 */
#include "dsp/PartitionedConvolver.h"

#include <algorithm>

#include "dsp/CrossfadeWindow.h"

namespace velto {

namespace {

std::unique_ptr<float[]> zeros(int32_t count) {
  return std::unique_ptr<float[]>(new float[static_cast<std::size_t>(count)]());
}

}  // namespace

// The quotient is truncated: a max_length of 1000 with blocks of 128 gives 7 partitions, 896 taps,
// and one shorter than a block still gives 1. partitions_ is declared first, so it is set before
// the buffers and engines are sized from it.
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
      window_(sharedCrossfadeWindow(block_size * fade_blocks, fade_blocks / 2 * block_size)),
      outgoing_(std::make_unique<FftEngine>(partitions_ * block_size, block_size, fft_size)),
      active_(std::make_unique<FftEngine>(partitions_ * block_size, block_size, fft_size)),
      stager_(block_size, fft_size, 1) {
  // Hann window over F blocks: the first half rises, the second falls.
  if (!window_) throw std::bad_alloc();
}

PartitionedConvolver::PartitionedConvolver(const PartitionedSpectra* response, int32_t fade_blocks)
    : PartitionedConvolver(static_cast<float>(response->partitions() * response->blockSize()),
                           response->blockSize(), response->fftSize(), fade_blocks) {
  // current_response_ is still all zeros here and becomes the outgoing response, so the first fade
  // rises from silence.
  setResponse(response->taps(), response->length());
}

void PartitionedConvolver::setResponse(const float* response, int32_t length) {
  if (response == nullptr) return;
  // Has to precede the next copy, which overwrites the response that is about to fade out.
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
  // filter runs the outgoing engine only during a fade.
  if (fading()) outgoing_->prefetchState(true);
}

void PartitionedConvolver::fadeBlock(const float* spectrum, float* output) {
  const float* rise = fadeIn(fade_position_);
  const float* fall = fadeOut(fade_position_);
  float* scratch = fade_scratch_.get();
  active_->processTransformed(spectrum, scratch, 1);
  outgoing_->processTransformed(spectrum, output, 1);
  // output already holds the outgoing engine's block and is blended in place, which is why the
  // active engine's block went to scratch.
  for (int32_t j = 0; j < block_size_; ++j) output[j] = rise[j] * scratch[j] + output[j] * fall[j];
  ++fade_position_;
}

void PartitionedConvolver::filter(const float* spectra, int32_t blocks, float* output) {
  const int32_t n = stager_.fftSize();
  int32_t k = 0;
  // With fade_blocks_ 8 and fade_position_ 2, a call of 4 blocks fades blocks 0 and 1, then the
  // active engine takes blocks 2 and 3 together.
  for (; k < blocks && fading(); ++k) fadeBlock(spectra + static_cast<std::size_t>(k) * n, output + k * block_size_);
  // The steady rest on the active engine alone, in one pass where it can.
  if (k < blocks) active_->processTransformed(spectra + static_cast<std::size_t>(k) * n, output + k * block_size_, blocks - k);
}

void PartitionedConvolver::process(float* output, const float* input, int32_t count) {
  if (output == nullptr || input == nullptr) return;
  const int32_t blocks = stager_.stage(input, count);
  BlockStager::Spectra spectra;
  filter(stager_.transform(blocks, spectra), blocks, stager_.output(0));
  stager_.deliver(&output, count, blocks);
}

void PartitionedConvolver::processPair(PartitionedConvolver& first, float* first_output, PartitionedConvolver& second,
                                       float* second_output, const float* input, int32_t count) {
  // Sharing needs the same blocks in both: the same sizes and the same
  // samples already staged.
  if (!first.stager_.holdsTheSameInputAs(second.stager_) || first_output == nullptr || second_output == nullptr ||
      input == nullptr) {
    // Each process call tests its own output, so one null output still lets the other convolver
    // run.
    first.process(first_output, input, count);
    second.process(second_output, input, count);
    return;
  }
  const int32_t blocks = first.stager_.stage(input, count);
  // Only the first stager transforms, but the second must take the input too, or its fill levels
  // would fall out of step and the next call could not share.
  second.stager_.stage(input, count);
  BlockStager::Spectra scratch;
  const float* spectra = first.stager_.transform(blocks, scratch);
  first.filter(spectra, blocks, first.stager_.output(0));
  second.filter(spectra, blocks, second.stager_.output(0));
  first.stager_.deliver(&first_output, count, blocks);
  second.stager_.deliver(&second_output, count, blocks);
}

}  // namespace velto
