#pragma once

#include <cstdint>
#include <memory>

#include "dsp/AlignedBuffer.h"

namespace velto {

// A fixed impulse response cut into B-tap partitions, each held as the
// spectrum (RealFft's filter order) of its taps zero-padded to N, as FftEngine::setResponse would make
// them. Built once and read-only afterwards, so any number of engines, on any
// threads, may filter with one set. Trailing partitions whose taps are all
// zero contribute nothing and are not kept.
class PartitionedSpectra {
 public:
  // P = max(B, max_taps) / B (the remainder dropped), as PartitionedConvolver
  // computes it; length <= P*B taps. Throws std::bad_alloc.
  PartitionedSpectra(const float* taps, int32_t length, int32_t max_taps, int32_t block_size, int32_t fft_size);

  // Partitions up to and including the last one holding a non-zero tap.
  static int32_t partitionsInUse(const float* taps, int32_t length, int32_t block_size);

  int32_t partitions() const { return partitions_; }          // P, the capacity
  int32_t usedPartitions() const { return used_partitions_; }  // up to the last non-zero one
  int32_t blockSize() const { return block_size_; }
  int32_t fftSize() const { return fft_size_; }
  // usedPartitions() slots of N floats, slot i the spectrum of partition i.
  const float* spectra() const { return spectra_.data(); }
  // The time-domain taps as given.
  const float* taps() const { return taps_.get(); }
  int32_t length() const { return length_; }

 private:
  int32_t partitions_;
  int32_t block_size_;
  int32_t fft_size_;
  int32_t length_;
  int32_t used_partitions_;
  std::unique_ptr<float[]> taps_;
  AlignedBuffer spectra_;
};

}  // namespace velto
