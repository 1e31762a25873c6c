#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto {

class PartitionedSpectra;

// One-channel uniformly partitioned overlap-add FFT filter: a response of up
// to P*B taps, cut into P partitions of B taps held as spectra, convolved with
// a stream of B-sample blocks through a frequency-domain delay line of the
// last P input spectra. One forward and one inverse N-point transform per
// block, no added latency. Requires B even and N >= 2B.
//
// The forward transform may be the owner's: an owner feeding several engines
// the same stream transforms each block once and hands every engine the
// spectrum (processTransformed).
//
// The delay line is a ring (nothing moves per block), and partitions past the
// last one with a non-zero tap are skipped: their products are zero.
class FftEngine {
 public:
  // Most blocks processTransformed filters in one pass over the response:
  // as many as the batched products hold in registers.
  static constexpr int32_t kMaxBatch = SpectrumMultiplier::kMaxBatch;

  // P = max(max_length, B) / B (the remainder is dropped). Throws
  // std::bad_alloc when memory or the transform setup cannot be had.
  FftEngine(int32_t max_length, int32_t block_size, int32_t fft_size);
  // An engine of the set's P, B and N loaded with its taps, whose products
  // read the set's own spectra (the set must outlive the engine, or its next
  // setResponse). Throws std::bad_alloc.
  explicit FftEngine(const PartitionedSpectra& response);

  int32_t partitions() const { return partitions_; }
  int32_t blockSize() const { return block_size_; }

  // Loads length <= P*B taps; taps beyond length keep what an earlier load
  // left. The history is kept, so the next block already hears the new
  // response over the stored input. A null array does nothing.
  void setResponse(const float* taps, int32_t length);

  // count must equal B; input and output may be the same array.
  void process(const float* input, float* output, int32_t count);

  // Back to a new engine's state, the response kept: the delay line and the
  // overlap tail emptied, so that the next block hears no earlier input.
  // Allocates nothing.
  void reset();

  // blocks consecutive B-sample blocks, given as their forward transforms
  // (N-point spectra in RealFft's filter order of the blocks zero-padded to N,
  // `blocks` slots of N floats, oldest first): blocks*B output samples, the
  // same as process on the blocks' samples. Up to kMaxBatch blocks are
  // filtered with one pass over the response spectra.
  void processTransformed(const float* spectra, float* output, int32_t blocks);

  // The same output as processTransformed(spectra, output, blocks) for an
  // engine of leader's P, B and N, right after leader was given the same
  // blocks: the products read the leader's delay line, so two engines fed
  // one stream (a stereo response's channels) keep one delay line between
  // them and this engine's own stands unused.
  void processTransformedAfter(const FftEngine& leader, const float* spectra, float* output, int32_t blocks);

  // Requests what filtering touches (see Prefetch.h): the overlap tail, the
  // response spectra in use and, with_history, the delay line.
  void prefetchState(bool with_history) const;

  // Copy the first B-1 values of the overlap tail out of / into the engine;
  // nothing happens unless the array is non-null and length == B-1.
  void getTail(float* dest, int32_t length) const;
  void setTail(const float* src, int32_t length);

 private:
  // The partition products of a call, scratch on the caller's stack (they
  // are consumed within the call, so no instance keeps them) for engines of
  // up to 256 points; a larger engine holds its own (accumulator_).
  static constexpr int32_t kStackAccumulatorFloats = kMaxBatch * 256;
  struct alignas(64) Accumulators {
    float values[kStackAccumulatorFloats];
  };
  float* accumulators(Accumulators& stack) { return accumulator_.data() != nullptr ? accumulator_.data() : stack.values; }

  // Slots in the delay line for P partitions.
  static int32_t historySlots(int32_t partitions);
  // Accumulators needed: kMaxBatch where a batch can run, else 1.
  static int32_t batchSlots(int32_t partitions);

  float* inputSlot(int32_t i) { return input_spectra_.data() + static_cast<std::size_t>(i) * fft_size_; }
  float* responseSlot(int32_t i) { return response_spectra_.data() + static_cast<std::size_t>(i) * fft_size_; }
  // Advances the ring: the newest spectrum takes the oldest one's slot.
  float* nextSlot();
  // The partition products over a delay line (ring, history_ slots of N,
  // its newest spectrum in slot `newest`) into acc (N floats), the inverse
  // transform and the overlap-add.
  void filter(const float* ring, int32_t newest, float* output, int32_t count, float* acc);
  // The same for the ring's newest `blocks` blocks, oldest first, one pass
  // over the response (acc: blocks x N floats).
  void filterBatch(const float* ring, int32_t newest, float* output, int32_t blocks, float* acc);
  // Whether processTransformed filters these blocks in one batch.
  bool batches(int32_t blocks) const {
    return blocks > 1 && blocks <= batch_capacity_ && history_ >= used_partitions_ + blocks - 1;
  }
  // A block's partition products (acc, N floats, consumed) to count output
  // samples: 1/N, the inverse transform, the overlap-add.
  void finish(float* acc, float* output, int32_t count);

  int32_t partitions_;
  int32_t block_size_;
  int32_t fft_size_;
  int32_t used_partitions_ = 0;  // leading partitions with a non-zero tap
  int32_t history_;              // slots in the delay line
  int32_t newest_ = 0;           // slot of the newest input spectrum; older ones follow, wrapping
  int32_t batch_capacity_;
  AlignedBuffer accumulator_;          // batch_capacity_ x N when that outgrows Accumulators, else none
  std::unique_ptr<float[]> overlap_;   // B: tail added to the next block
  std::unique_ptr<float[]> response_;  // P*B: time-domain copy of the response
  RealFft fft_;
  AlignedBuffer input_spectra_;     // history_ slots of N
  AlignedBuffer response_spectra_;  // P slots of N: spectrum of partition i
  // The spectra the products read: response_spectra_, or the same values in
  // the set the engine was built from while that response stands, one copy
  // for every engine built from it.
  const float* response_in_use_;
};

}  // namespace velto
