#pragma once

#include <cstdint>
#include <memory>

#include "dsp/BlockStager.h"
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

  // A convolver of the set's size whose response is set right after
  // construction to the set's taps. Throws std::bad_alloc.
  PartitionedConvolver(const PartitionedSpectra* response, int32_t fade_blocks);

  // Installs length <= B*P taps and (re)starts the fade. Null is ignored.
  void setResponse(const float* response, int32_t length);

  // Back to the state of a new convolver given the response in force: no
  // input heard, and the fade in from silence to that response starting
  // again. Allocates nothing.
  void reset();

  // count is kBlockFrames on every call. Null arrays do nothing.
  void process(float* output, const float* input, int32_t count);

  // first.process(first_output, input) then second.process(second_output,
  // input), for two convolvers fed the same stream (the two ears or channels
  // of one source): first's stager transforms each block once for all their
  // engines. The same result as the two calls; when the two
  // have not staged the same input, that is what runs.
  static void processPair(PartitionedConvolver& first, float* first_output, PartitionedConvolver& second,
                          float* second_output, const float* input, int32_t count);

  // For an owner that stages the input itself (one stager for several
  // convolvers of this B and N): the call's `blocks` staged blocks, given as
  // their spectra, filtered into output (blocks x B samples). This
  // convolver's own stager is then left alone.
  void filterStaged(const float* spectra, int32_t blocks, float* output) { filter(spectra, blocks, output); }

  // Requests what filtering touches, the stager's stages unless staged by
  // the owner (see Prefetch.h).
  void prefetchState(bool with_stager) const;

  int32_t inputFill() const { return stager_.inputFill(); }
  int32_t outputFill() const { return stager_.outputFill(); }
  // The window block of fade step k (0 <= k < F/2), B samples each.
  const float* fadeIn(int32_t k) const { return window_.get() + static_cast<std::size_t>(k) * block_size_; }
  const float* fadeOut(int32_t k) const {
    return window_.get() + static_cast<std::size_t>(fade_blocks_ / 2 + k) * block_size_;
  }

 private:
  bool fading() const { return fade_position_ < fade_blocks_ / 2; }
  // The call's staged blocks, given as their spectra, into the output stage.
  void filter(const float* spectra, int32_t blocks, float* output);
  // One block while fading: both engines, blended by the window.
  void fadeBlock(const float* spectrum, float* output);

  int32_t partitions_;
  int32_t block_size_;
  int32_t fade_blocks_;
  int32_t fade_position_ = 0;
  std::unique_ptr<float[]> previous_response_;  // B*P
  std::unique_ptr<float[]> current_response_;   // B*P
  std::unique_ptr<float[]> fade_scratch_;       // B
  std::unique_ptr<float[]> tail_transfer_;      // B-1
  // F/2 blocks of B of the rising half-window, then as many falling: the
  // process's one copy for this fade.
  std::shared_ptr<const float> window_;
  std::unique_ptr<FftEngine> outgoing_;  // the previous response, heard while it fades out
  std::unique_ptr<FftEngine> active_;    // the response in force
  BlockStager stager_;
};

}  // namespace velto
