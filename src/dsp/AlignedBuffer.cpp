/*
 * Owns one zeroed float array and hands it on only by move. The source of a move is left null with
 * size 0, so two buffers never free the same array.
 */
#include "dsp/AlignedBuffer.h"

#include <cstring>
#include <new>
#include <utility>

#include "pffft.h"

namespace velto {

AlignedBuffer::AlignedBuffer(std::size_t count) : size_(count) {
  data_ = static_cast<float*>(pffft_aligned_malloc(count * sizeof(float)));
  if (data_ == nullptr) throw std::bad_alloc();
  std::memset(data_, 0, count * sizeof(float));
}

AlignedBuffer::~AlignedBuffer() { pffft_aligned_free(data_); }

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  // Without this test a self-move would free the array and keep the dangling pointer.
  if (this != &other) {
    pffft_aligned_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace velto
