#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"

namespace velto {

// Turns calls of kBlockFrames samples into whole B-sample blocks for a
// convolver and hands its outputs back at a constant delay of
// kBlockFrames mod B samples (96 for B = 128): the m zeros preloaded into
// each output stage are that delay. It also makes each staged block's
// forward N-point transform, once, for every engine the owner feeds.
// B must not divide kBlockFrames. Throws std::invalid_argument for a layout
// whose spectra outgrow Spectra, std::bad_alloc.
class BlockStager {
 public:
  // Throws std::bad_alloc.
  BlockStager(int32_t block_size, int32_t fft_size, int32_t outputs);

  // The call's spectra, scratch of the caller's (on its stack: they are
  // rewritten every call, so no instance keeps them). Room for four blocks
  // of 256 points, the most a call of B = 128, N = 256 (every convolver
  // here) stages; the constructor refuses a layout needing more.
  static constexpr int32_t kMaxSpectraFloats = 4 * 256;
  struct alignas(64) Spectra {
    float values[kMaxSpectraFloats];
  };

  // Back to a new stager's state: nothing staged, each output stage holding
  // its preloaded zeros of delay. Allocates nothing.
  void reset();

  // Appends count (kBlockFrames) input samples; returns the number of whole
  // blocks now staged, which the call filters.
  int32_t stage(const float* input, int32_t count);
  // Staged input block k (B samples).
  const float* block(int32_t k) const { return input_stage_.get() + static_cast<std::size_t>(k) * block_size_; }
  // The spectra (RealFft filter order) of the first `blocks` staged blocks, zero-padded to
  // N, slot k (N floats) for block k, made in scratch.
  const float* transform(int32_t blocks, Spectra& scratch) const;
  // Where output c of the call's first block goes; block k follows at k*B.
  float* output(int32_t c) { return outputStage(c) + output_fill_; }
  // Drops the filtered blocks from the input stage and hands count samples
  // of each output out (outputs[c] for c below the output count).
  void deliver(float* const* outputs, int32_t count, int32_t blocks);

  // Requests what a call touches (see Prefetch.h).
  void prefetchState() const;

  // Whether the other stager holds the same input samples, block for block.
  bool holdsTheSameInputAs(const BlockStager& other) const;

  int32_t blockSize() const { return block_size_; }
  int32_t fftSize() const { return fft_.size(); }
  int32_t inputFill() const { return input_fill_; }
  int32_t outputFill() const { return output_fill_; }

 private:
  float* outputStage(int32_t c) { return output_stage_.get() + static_cast<std::size_t>(c) * capacity_; }

  int32_t block_size_;
  int32_t outputs_;
  int32_t capacity_;
  int32_t input_fill_ = 0;
  int32_t output_fill_;
  std::unique_ptr<float[]> input_stage_;   // received, not yet filtered
  std::unique_ptr<float[]> output_stage_;  // outputs x capacity: filtered, not yet delivered
  RealFft fft_;
};

}  // namespace velto
