// The engine's filtering written straight from its definition, for the
// reference build: every partition, a delay line moved by one slot per
// block, the plain scalar products, one block at a time.
#include <algorithm>
#include <cstring>

#include "dsp/FftEngine.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto {

int32_t FftEngine::historySlots(int32_t partitions) { return partitions; }
int32_t FftEngine::batchSlots(int32_t) { return 1; }

float* FftEngine::nextSlot() {
  if (partitions_ > 1) {
    std::memmove(inputSlot(1), inputSlot(0), static_cast<std::size_t>(partitions_ - 1) * fft_size_ * sizeof(float));
  }
  return inputSlot(0);
}

void FftEngine::process(std::span<const float> input, std::span<float> output) {
  // The input is copied into slot 0 before output is written, so the two may alias.
  const auto count = static_cast<int32_t>(input.size());
  float* newest = nextSlot();
  std::fill_n(newest, fft_size_, 0.0f);
  std::copy_n(input.data(), count, newest);
  fft_.forwardForFilter(newest, newest);
  Accumulators stack;
  filter(nullptr, 0, output.data(), count, accumulators(stack));
}

void FftEngine::processTransformed(std::span<const float> spectra, std::span<float> output) {
  const auto blocks = static_cast<int32_t>(output.size()) / block_size_;
  Accumulators stack;
  for (int32_t k = 0; k < blocks; ++k) {
    std::copy_n(spectra.data() + static_cast<std::size_t>(k) * fft_size_, fft_size_, nextSlot());
    filter(nullptr, 0, output.data() + k * block_size_, block_size_, accumulators(stack));
  }
}

// The plain build keeps every engine's own delay line.
void FftEngine::processTransformedAfter(const FftEngine&, std::span<const float> spectra, std::span<float> output) {
  processTransformed(spectra, output);
}

// The ring is always this engine's own, moved by one slot per block.
void FftEngine::filterBatch(const float*, int32_t, float* output, int32_t blocks, float* acc) {
  for (int32_t k = 0; k < blocks; ++k) filter(nullptr, 0, output + k * block_size_, block_size_, acc);
}

void FftEngine::filter(const float*, int32_t, float* output, int32_t count, float* acc) {
  std::fill_n(acc, fft_size_, 0.0f);
  for (int32_t i = 0; i < partitions_; ++i) {
    SpectrumMultiplier::accumulateScalar(inputSlot(i), responseSlot(i), 1, fft_size_, acc);
  }
  const float scale = static_cast<float>(fft_size_);
  for (int32_t j = 0; j < fft_size_; ++j) acc[j] /= scale;
  fft_.backwardForFilter(acc, acc);

  float* overlap = overlap_.get();
  for (int32_t j = 0; j < count; ++j) output[j] = acc[j] + overlap[j];
  for (int32_t j = 0; j < count; ++j) overlap[j] = acc[count + j];
}

}  // namespace velto
