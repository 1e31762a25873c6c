#include "dsp/NonUniformConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dsp/CrossfadeWindow.h"
#include "dsp/Prefetch.h"
#include "dsp/SpectrumMultiplier.h"

namespace velto {

namespace {

// The block loops below run in groups of eight (every length here is a
// multiple of eight), which the compiler turns into vector operations.
constexpr int32_t kGroup = 8;

void addTo(float* __restrict out, const float* __restrict in, int32_t n) {
  for (int32_t j = 0; j < n; j += kGroup) {
    for (int32_t i = 0; i < kGroup; ++i) out[j + i] += in[j + i];
  }
}

// The inverse transform's 2L samples, scaled by 1/N: the first half with the
// previous overlap into emit, the second half becomes the overlap.
void overlapAdd(const float* __restrict z, float scale, int32_t l, float* __restrict emit,
                float* __restrict overlap) {
  for (int32_t j = 0; j < l; j += kGroup) {
    for (int32_t i = 0; i < kGroup; ++i) {
      emit[j + i] = z[j + i] * scale + overlap[j + i];
      overlap[j + i] = z[l + j + i] * scale;
    }
  }
}

// The number of outputs, once the layout is one the tail schedule serves.
int32_t checkedOutputs(std::span<const PartitionedSpectra* const> heads,
                       std::span<const PartitionedSpectra* const> tails, int32_t fade_blocks) {
  const auto fail = [] { throw std::invalid_argument("non-uniform convolver: unsupported partition layout"); };
  if (heads.empty() || heads.size() != tails.size() || heads.size() > NonUniformConvolver::kMaxOutputs) fail();
  for (std::size_t c = 0; c < heads.size(); ++c) {
    if (heads[c] == nullptr || tails[c] == nullptr) fail();
  }
  const PartitionedSpectra& h = *heads[0];
  const PartitionedSpectra& t = *tails[0];
  for (std::size_t c = 1; c < heads.size(); ++c) {
    if (heads[c]->blockSize() != h.blockSize() || heads[c]->fftSize() != h.fftSize() ||
        heads[c]->partitions() != h.partitions() || tails[c]->blockSize() != t.blockSize() ||
        tails[c]->fftSize() != t.fftSize()) {
      fail();
    }
  }
  const int32_t b = h.blockSize();
  const int32_t l = t.blockSize();
  const int32_t d = h.partitions() * b;
  if (b <= 0 || b % kGroup != 0 || l % b != 0 || t.fftSize() != 2 * l || d != 2 * l - 2 * b || d < fade_blocks / 2 * b) fail();
  return static_cast<int32_t>(heads.size());
}

}  // namespace

NonUniformConvolver::NonUniformConvolver(std::span<const PartitionedSpectra* const> heads,
                                         std::span<const PartitionedSpectra* const> tails, int32_t fade_blocks)
    : outputs_(checkedOutputs(heads, tails, fade_blocks)),
      block_size_(heads[0]->blockSize()),
      fade_blocks_(fade_blocks),
      window_(sharedCrossfadeWindow(block_size_ * fade_blocks, fade_blocks / 2 * block_size_)),
      tail_block_(tails[0]->blockSize()),
      tail_ratio_(tail_block_ / block_size_),
      tail_fft_size_(tails[0]->fftSize()),
      tail_history_(1),
      tail_fft_(tail_fft_size_),
      tail_input_(static_cast<std::size_t>(tail_block_)),
      tail_acc_(static_cast<std::size_t>(outputs_) * tail_fft_size_),
      tail_emit_(static_cast<std::size_t>(outputs_) * tail_block_),
      tail_overlap_(static_cast<std::size_t>(outputs_) * tail_block_),
      stager_(block_size_, heads[0]->fftSize(), outputs_) {
  for (int32_t c = 0; c < outputs_; ++c) {
    heads_[c] = std::make_unique<FftEngine>(*heads[c]);
    tail_used_[c] = tails[c]->usedPartitions();
    tail_spectra_[c] = tails[c]->spectra();
    tail_history_ = std::max(tail_history_, tail_used_[c]);
  }
  tail_ring_ = AlignedBuffer(static_cast<std::size_t>(tail_history_) * tail_fft_size_);
  if (!window_) throw std::bad_alloc();
}

void NonUniformConvolver::process(std::span<float* const> outputs, const float* input, int32_t count) {
  if (input == nullptr || static_cast<int32_t>(outputs.size()) != outputs_) return;
  for (float* o : outputs) {
    if (o == nullptr) return;
  }
  const int32_t blocks = stager_.stage(input, count);
  float* out[kMaxOutputs] = {};
  for (int32_t c = 0; c < outputs_; ++c) out[c] = stager_.output(c);
  BlockStager::Spectra spectra;
  filterHeads(stager_.transform(blocks, spectra), blocks, out);
  for (int32_t k = 0; k < blocks; ++k) {
    float* block_out[kMaxOutputs] = {};
    for (int32_t c = 0; c < outputs_; ++c) block_out[c] = out[c] + k * block_size_;
    tailStep(stager_.block(k), block_out);
  }
  stager_.deliver(outputs.data(), count, blocks);
}

void NonUniformConvolver::reset() {
  for (int32_t c = 0; c < outputs_; ++c) heads_[c]->reset();
  for (AlignedBuffer* b : {&tail_input_, &tail_ring_, &tail_acc_, &tail_emit_, &tail_overlap_})
    std::fill_n(b->data(), b->size(), 0.0f);
  tail_newest_ = 0;
  tail_position_ = 0;
  fade_position_ = 0;
  stager_.reset();
}

void NonUniformConvolver::prefetchState() const {
  stager_.prefetchState();
  // Head 0 keeps the heads' one delay line.
  for (int32_t c = 0; c < outputs_; ++c) heads_[c]->prefetchState(c == 0);
  // Not the tail's delay line: the call streams through most of it in
  // order, which the hardware's own prefetch follows (asking for it all up
  // front measured slower).
  const auto whole = [](const AlignedBuffer& b) { prefetch(b.data(), b.size() * sizeof(float)); };
  whole(tail_input_);
  whole(tail_acc_);
  whole(tail_emit_);
  whole(tail_overlap_);
}

void NonUniformConvolver::filterHeads(const float* spectra, int32_t blocks, float* const* out) {
  // Every head hears the same spectra, made once by the stager.
  const int32_t b = block_size_;
  const int32_t n = stager_.fftSize();
  int32_t k = 0;
  // Fading in from silence, block by block.
  for (; k < blocks && fading(); ++k) {
    const float* rise = fadeIn(fade_position_);
    for (int32_t c = 0; c < outputs_; ++c) {
      float* o = out[c] + k * b;
      filterHead(c, spectra + static_cast<std::size_t>(k) * n, o, 1);
      for (int32_t j = 0; j < b; ++j) o[j] = rise[j] * o[j];
    }
    ++fade_position_;
  }
  // The steady rest in one pass over each head where its engine can.
  if (k < blocks) {
    for (int32_t c = 0; c < outputs_; ++c) {
      filterHead(c, spectra + static_cast<std::size_t>(k) * n, out[c] + k * b, blocks - k);
    }
  }
}

void NonUniformConvolver::filterHead(int32_t c, const float* spectra, float* out, int32_t blocks) {
  // Head 0 keeps the delay line of the heads' common input; the others read it.
  if (c == 0) {
    heads_[0]->processTransformed(spectra, out, blocks);
  } else {
    heads_[c]->processTransformedAfter(*heads_[0], spectra, out, blocks);
  }
}

void NonUniformConvolver::tailStep(const float* block, float* const* out) {
  // The block completing an L-block starts its work (share 0: the
  // transform); R-1 blocks later the last share ends with the inverse, just
  // as the block due to carry its first output sample is filtered.
  const int32_t position = tail_position_;
  std::copy_n(block, block_size_, tail_input_.data() + static_cast<std::size_t>(position) * block_size_);
  const int32_t share = (position + 1) % tail_ratio_;
  if (share == 0) {
    tail_newest_ = tail_newest_ == 0 ? tail_history_ - 1 : tail_newest_ - 1;
    float* slot = tailSlot(tail_newest_);
    std::copy_n(tail_input_.data(), tail_block_, slot);
    std::fill_n(slot + tail_block_, tail_fft_size_ - tail_block_, 0.0f);
    tail_fft_.forwardForFilter(slot, slot);
    std::fill_n(tail_acc_.data(), tail_acc_.size(), 0.0f);
  }
  const auto from = [&](int32_t c) { return share * tail_used_[c] / tail_ratio_; };
  const auto to = [&](int32_t c) { return (share + 1) * tail_used_[c] / tail_ratio_; };
  if (outputs_ == 2 && from(0) == from(1) && to(0) == to(1)) {
    accumulateTailPair(from(0), to(0));
  } else {
    for (int32_t c = 0; c < outputs_; ++c) accumulateTail(c, from(c), to(c));
  }
  if (share == tail_ratio_ - 1) {
    // The transform is unscaled; 1/N is applied on the way out.
    const float inverse = 1.0f / static_cast<float>(tail_fft_size_);
    for (int32_t c = 0; c < outputs_; ++c) {
      float* acc = tailAccumulator(c);
      tail_fft_.backwardForFilter(acc, acc);
      overlapAdd(acc, inverse, tail_block_, tailEmit(c), tailOverlap(c));
    }
  }
  // Chunk 0 of the inverse goes out with the block that made it, the rest
  // with the R-1 blocks after it.
  const int32_t chunk = (position + 2) % tail_ratio_;
  for (int32_t c = 0; c < outputs_; ++c) {
    addTo(out[c], tailEmit(c) + static_cast<std::size_t>(chunk) * block_size_, block_size_);
  }
  tail_position_ = (position + 1) % tail_ratio_;
}

void NonUniformConvolver::accumulateTail(int32_t c, int32_t from, int32_t to) {
  // Partition i meets the L-block of i blocks ago, wrapping round the ring.
  float* acc = tailAccumulator(c);
  for (int32_t i = from; i < to;) {
    const int32_t slot = (tail_newest_ + i) % tail_history_;
    const int32_t run = std::min(to - i, tail_history_ - slot);
    SpectrumMultiplier::accumulate(tailSlot(slot), tail_spectra_[c] + static_cast<std::size_t>(i) * tail_fft_size_,
                                   run, tail_fft_size_, acc);
    i += run;
  }
}

void NonUniformConvolver::accumulateTailPair(int32_t from, int32_t to) {
  // Both tails meet the same L-blocks: each input spectrum is read once for
  // the two, the tail's partition products being most of the convolver's.
  for (int32_t i = from; i < to;) {
    const int32_t slot = (tail_newest_ + i) % tail_history_;
    const int32_t run = std::min(to - i, tail_history_ - slot);
    const std::size_t offset = static_cast<std::size_t>(i) * tail_fft_size_;
    SpectrumMultiplier::accumulatePair(tailSlot(slot), tail_spectra_[0] + offset, tail_spectra_[1] + offset, run,
                                       tail_fft_size_, tailAccumulator(0), tailAccumulator(1));
    i += run;
  }
}

}  // namespace velto
