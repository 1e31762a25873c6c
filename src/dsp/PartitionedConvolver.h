#pragma once

#include <cstdint>
#include <memory>

#include "dsp/FftEngine.h"
#include "dsp/PartitionedSpectra.h"

namespace velto {

// Samples per engine block; a 480-sample call filters 3 or 4 of them.
inline constexpr int32_t kPartitionSize = 128;

// FIR convolution of 480-sample calls through 128-sample FFT partitions, at a
// constant delay of 480 mod 128 = 96 samples, with a click-free change of
// response: each setResponse crossfades from the previous response (run on
// the outgoing engine, which inherits the active engine's overlap tail) to the
// new one over F/2 blocks, shaped by the halves of a Hann window of F blocks.
class PartitionedConvolver {
 public:
  // P = floor(max(B, max_length) / B). Throws std::bad_alloc.
  PartitionedConvolver(float max_length, int32_t block_size, int32_t fft_size, int32_t fade_blocks);

  // Filters with a fixed response shared with other convolvers (not owned;
  // it must outlive this one): the same output as a convolver of that size
  // whose response is set once, right after construction. Its only fade is
  // the one from silence, so no outgoing engine is kept, and setResponse is
  // ignored. Throws std::bad_alloc.
  PartitionedConvolver(const PartitionedSpectra* response, int32_t fade_blocks);

  // Installs length <= B*P taps and (re)starts the fade. Null is ignored.
  void setResponse(const float* response, int32_t length);

  // count is kBlockFrames on every call. Null arrays do nothing.
  void process(float* output, const float* input, int32_t count);

  // first.process(first_output, input) then second.process(second_output,
  // input), for two convolvers fed the same stream (the two ears or channels
  // of one source): each block's input spectrum is computed once and shared
  // by all their engines. The same result as the two calls; when the two
  // have not staged the same input, that is what runs.
  static void processPair(PartitionedConvolver& first, float* first_output, PartitionedConvolver& second,
                          float* second_output, const float* input, int32_t count);

  int32_t inputFill() const { return input_fill_; }
  int32_t outputFill() const { return output_fill_; }
  // The window block of fade step k (0 <= k < F/2), B samples each.
  const float* fadeIn(int32_t k) const { return fade_in_.get() + static_cast<std::size_t>(k) * block_size_; }
  const float* fadeOut(int32_t k) const { return fade_out_.get() + static_cast<std::size_t>(k) * block_size_; }

 private:
  bool fading() const { return fade_position_ < fade_blocks_ / 2; }
  // Filters one block. spectrum is the block's input spectrum if another
  // engine already made it, else null; returns the one the engines used.
  const float* filterBlock(const float* input, float* output, const float* spectrum = nullptr);
  // Appends count input samples; returns the whole blocks now staged.
  int32_t stage(const float* input, int32_t count);
  // Drops the filtered blocks from the input stage and delivers count samples.
  void deliver(float* output, int32_t count, int32_t blocks);
  void buildStagingAndWindow(int32_t fade_blocks);

  int32_t partitions_;
  int32_t block_size_;
  int32_t fade_blocks_;
  int32_t fade_position_ = 0;
  std::unique_ptr<float[]> previous_response_;  // B*P
  std::unique_ptr<float[]> current_response_;   // B*P
  std::unique_ptr<float[]> fade_scratch_;       // B
  std::unique_ptr<float[]> tail_transfer_;      // B-1
  std::unique_ptr<float[]> fade_in_;            // F/2 blocks of B: rising half-window
  std::unique_ptr<float[]> fade_out_;           // F/2 blocks of B: falling half-window
  std::unique_ptr<FftEngine> outgoing_;  // null with a fixed response
  std::unique_ptr<FftEngine> active_;
  int32_t stage_capacity_;
  std::unique_ptr<float[]> input_stage_;   // received, not yet filtered
  std::unique_ptr<float[]> output_stage_;  // filtered, not yet delivered
  int32_t input_fill_ = 0;
  int32_t output_fill_;
};

}  // namespace velto
