#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"

namespace velto {

class PartitionedSpectra;

// One-channel uniformly partitioned overlap-add FFT filter: a response of up
// to P*B taps, cut into P partitions of B taps held as spectra, convolved with
// a stream of B-sample blocks through a frequency-domain delay line of the
// last P input spectra. One forward and one inverse N-point transform per
// block, no added latency. Requires B even and N >= 2B.
//
// The delay line is a ring (nothing moves per block), and partitions past the
// last one with a non-zero tap are skipped: their products are zero.
class FftEngine {
 public:
  // Most blocks one processBlocks call takes at once (480-sample calls
  // filter at most four 128-sample blocks).
  static constexpr int32_t kMaxBatch = 4;

  // P = max(max_length, B) / B (the remainder is dropped). Throws
  // std::bad_alloc when memory or the transform setup cannot be had.
  FftEngine(int32_t max_length, int32_t block_size, int32_t fft_size);

  // Filters with a fixed response held outside (not owned; it must outlive
  // the engine). Only as many input spectra are kept as the response has
  // partitions in use, and setResponse is ignored. Throws std::bad_alloc.
  explicit FftEngine(const PartitionedSpectra* response);

  int32_t partitions() const { return partitions_; }
  int32_t blockSize() const { return block_size_; }

  // Loads length <= P*B taps; taps beyond length keep what an earlier load
  // left. The history is kept, so the next block already hears the new
  // response over the stored input. A null array does nothing.
  void setResponse(const float* taps, int32_t length);

  // count must equal B; input and output may be the same array.
  void process(const float* input, float* output, int32_t count);

  // As process, for an input block whose spectrum another engine of the same
  // B and N has already made (its newestSpectrum): the transform is copied
  // instead of computed again.
  void processSpectrum(const float* spectrum, float* output, int32_t count);
  // The spectrum of the block last processed (N floats).
  const float* newestSpectrum() const { return recentSpectrum(0); }
  // The spectrum of the block k blocks before the last one processed.
  const float* recentSpectrum(int32_t k) const {
    return input_spectra_.data() + static_cast<std::size_t>((newest_ + k) % history_) * fft_size_;
  }

  // blocks consecutive B-sample blocks (blocks*B samples in and out): the
  // same as that many process calls, with each response spectrum read once
  // for all of them while the delay line is long enough, else block by block.
  void processBlocks(const float* input, float* output, int32_t blocks);
  // As processBlocks for the last `blocks` blocks another engine of the same
  // B and N processed, taking its spectra instead of transforming again.
  void processSpectra(const FftEngine& source, float* output, int32_t blocks);
  // Whether processBlocks takes this many blocks in one pass (its delay line
  // then also keeps every one of their spectra for processSpectra).
  bool canBatch(int32_t blocks) const {
    return blocks > 1 && blocks <= batch_capacity_ && history_ >= used_partitions_ + blocks - 1;
  }
  int32_t fftSize() const { return fft_size_; }

  // Copy the first B-1 values of the overlap tail out of / into the engine;
  // nothing happens unless the array is non-null and length == B-1.
  void getTail(float* dest, int32_t length) const;
  void setTail(const float* src, int32_t length);

 private:
  float* inputSlot(int32_t i) { return input_spectra_.data() + static_cast<std::size_t>(i) * fft_size_; }
  // Advances the ring: the newest spectrum takes the oldest one's slot.
  float* nextSlot();
  // The partition products over the delay line, the inverse transform and the overlap-add.
  void filter(float* output, int32_t count);
  // The same for the newest `blocks` blocks, oldest first, one pass over the response.
  void filterBatch(float* output, int32_t blocks);

  float* responseSlot(int32_t i) { return response_spectra_.data() + static_cast<std::size_t>(i) * fft_size_; }

  int32_t partitions_;
  int32_t block_size_;
  int32_t fft_size_;
  int32_t used_partitions_ = 0;  // leading partitions with a non-zero tap
  int32_t history_;              // slots in the delay line
  int32_t newest_ = 0;           // slot of the newest input spectrum; older ones follow, wrapping
  int32_t batch_capacity_;       // accumulators held: kMaxBatch where batches can run, else 1
  AlignedBuffer accumulator_;        // batch_capacity_ x N: partition products, then the blocks' results
  std::unique_ptr<float[]> overlap_;   // B: tail added to the next block
  std::unique_ptr<float[]> response_;  // P*B: time-domain copy of the response (own response only)
  RealFft fft_;
  AlignedBuffer input_spectra_;      // history_ slots of N
  AlignedBuffer response_spectra_;   // P slots of N: spectrum of partition i (own response only)
  const float* spectra_;             // the response spectra in force: own or shared (not owned)
};

}  // namespace velto
