#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "dsp/AlignedBuffer.h"
#include "dsp/BlockStager.h"
#include "dsp/FftEngine.h"
#include "dsp/PartitionedSpectra.h"
#include "dsp/RealFft.h"

namespace velto {

// FIR convolution of 480-sample calls with long fixed responses: one input
// stream, one output per response. The output is that of a
// PartitionedConvolver of block size B whose response is set once right after
// construction (the same constant delay of 480 mod B samples and the same
// fade from silence over its first F/2 blocks), for far fewer products.
//
// Each response is cut in two at tap D. The head, taps [0, D), runs in B-tap
// partitions per B-sample block, as PartitionedConvolver does. The tail, taps
// from D on, runs in L-tap partitions (L = R*B) through 2L-point transforms,
// once per L input samples: the work of one L-block (its transform, the
// partition products, the inverse) is cut into R shares, one per B-sample
// block, and lands exactly when its first output sample is due, which needs
// D = 2L - 2B. So every call carries about the same work, never a whole
// L-block at once. The input's transforms and the tail's delay line serve
// all outputs.
class NonUniformConvolver {
 public:
  static constexpr int32_t kMaxOutputs = 2;

  // heads[c] and tails[c] make up the response of output c (each head's
  // engine loads its own copy; the tails are not owned and must outlive the
  // convolver): every head with the same B, N and capacity
  // D = P*B taps, every tail with the same L and 2L-point transform, L a
  // multiple of B, D = 2L - 2B and D at least the fade's F/2 blocks. Throws
  // std::invalid_argument for any other layout, std::bad_alloc.
  NonUniformConvolver(std::span<const PartitionedSpectra* const> heads,
                      std::span<const PartitionedSpectra* const> tails, int32_t fade_blocks);

  // outputs[c] receives count samples of output c; count is kBlockFrames on
  // every call. A null array or a wrong number of outputs does nothing.
  void process(std::span<float* const> outputs, const float* input, int32_t count);

  // Requests what a call touches (see Prefetch.h).
  void prefetchState() const;

  // Back to a new convolver's state: no input heard, the tail's schedule at
  // its start and the fade in from silence starting again. Allocates nothing.
  void reset();

  int32_t outputCount() const { return outputs_; }
  int32_t inputFill() const { return stager_.inputFill(); }
  int32_t outputFill() const { return stager_.outputFill(); }
  // The rising window block of fade step k (0 <= k < F/2), B samples.
  const float* fadeIn(int32_t k) const { return window_.get() + static_cast<std::size_t>(k) * block_size_; }

 private:
  bool fading() const { return fade_position_ < fade_blocks_ / 2; }
  // The heads of the call's staged blocks, given as their spectra, into each
  // output's stage; out[c] is output c's stage at the call's first block.
  void filterHeads(const float* spectra, int32_t blocks, float* const* out);
  // Head c's share of that: `blocks` blocks into out, head 0 first.
  void filterHead(int32_t c, const float* spectra, float* out, int32_t blocks);
  // One B-sample block of the tail schedule: adds the tail's output for
  // that block into out[c] (B samples each).
  void tailStep(const float* block, float* const* out);
  // Partition products [from, to) of output c's tail into its accumulator.
  void accumulateTail(int32_t c, int32_t from, int32_t to);
  // The same for both outputs of a two-output convolver at once.
  void accumulateTailPair(int32_t from, int32_t to);
  float* tailSlot(int32_t i) { return tail_ring_.data() + static_cast<std::size_t>(i) * tail_fft_size_; }
  float* tailAccumulator(int32_t c) { return tail_acc_.data() + static_cast<std::size_t>(c) * tail_fft_size_; }
  float* tailEmit(int32_t c) { return tail_emit_.data() + static_cast<std::size_t>(c) * tail_block_; }
  float* tailOverlap(int32_t c) { return tail_overlap_.data() + static_cast<std::size_t>(c) * tail_block_; }

  int32_t outputs_;
  int32_t block_size_;    // B
  int32_t fade_blocks_;   // F
  int32_t fade_position_ = 0;
  // F/2 blocks of B: the rising half of a Hann window of F blocks, then the
  // falling one (unused), the process's one copy, shared with the uniform
  // convolvers of the same fade.
  std::shared_ptr<const float> window_;
  std::unique_ptr<FftEngine> heads_[kMaxOutputs];

  int32_t tail_block_;       // L
  int32_t tail_ratio_;       // R = L/B
  int32_t tail_fft_size_;    // 2L
  int32_t tail_history_;     // slots in the tail's delay line: the most partitions any tail uses
  int32_t tail_newest_ = 0;  // slot of the newest L-block spectrum; older ones follow, wrapping
  int32_t tail_position_ = 0;  // blocks of the current L-block received, 0..R-1
  int32_t tail_used_[kMaxOutputs] = {};
  const float* tail_spectra_[kMaxOutputs] = {};  // not owned
  RealFft tail_fft_;
  AlignedBuffer tail_input_;    // L: the L-block being received
  AlignedBuffer tail_ring_;     // tail_history_ slots of 2L
  AlignedBuffer tail_acc_;      // outputs x 2L: the products of the L-block in progress
  AlignedBuffer tail_emit_;     // outputs x L: tail output being delivered, one B-chunk per block
  AlignedBuffer tail_overlap_;  // outputs x L: second half of the last inverse, for the next L-block

  BlockStager stager_;
};

}  // namespace velto
