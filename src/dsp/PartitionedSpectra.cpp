/*
 * Cuts a response into partitions and transforms each in place in its own slot of fft_size floats.
 * The search for the last non-zero tap comes first, as its result sizes the spectra and bounds the
 * transform loop.
 */
#include "dsp/PartitionedSpectra.h"

#include <algorithm>

#include "dsp/RealFft.h"

namespace velto {

int32_t PartitionedSpectra::partitionsInUse(const float* taps, int32_t length, int32_t block_size) {
  for (int32_t i = length - 1; i >= 0; --i) {
    // A last non-zero tap at 300 with blocks of 128 gives 300 / 128 + 1 = 3.
    if (taps[i] != 0.0f) return i / block_size + 1;
  }
  return 0;
}

PartitionedSpectra::PartitionedSpectra(const float* taps, int32_t length, int32_t max_taps, int32_t block_size,
                                       int32_t fft_size)
    : partitions_(std::max(block_size, max_taps) / block_size),
      block_size_(block_size),
      fft_size_(fft_size),
      length_(length),
      used_partitions_(partitionsInUse(taps, length, block_size)),
      taps_(new float[static_cast<std::size_t>(std::max(length, 1))]()),
      spectra_(static_cast<std::size_t>(std::max(used_partitions_, 1)) * fft_size) {
  std::copy_n(taps, length, taps_.get());
  const RealFft fft(fft_size);
  for (int32_t i = 0; i < used_partitions_; ++i) {
    float* slot = spectra_.data() + static_cast<std::size_t>(i) * fft_size;
    const int32_t first = i * block_size;
    // The last partition may be short: of 300 taps, partition 2 starts at 256 and copies 44.
    std::copy_n(taps + first, std::min(block_size, length - first), slot);
    fft.forwardForFilter(slot, slot);
  }
}

}  // namespace velto
