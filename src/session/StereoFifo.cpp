/*
 * Keeps one ring per ear under a shared read position and count, so the ears stay aligned. pop()
 * records the frames it lacked as a debt, which push() pays by discarding that many before it
 * queues more.
 */
#include "session/StereoFifo.h"

#include <algorithm>

namespace velto::session {

StereoFifo::StereoFifo(int32_t capacity, int32_t lead)
    : capacity_(capacity), left_(new float[capacity]()), right_(new float[capacity]()), size_(lead) {}

void StereoFifo::push(const float* left, const float* right, int32_t n) {
  // A debt of 30 and a push of 20 drop all 20 and leave 10 owed.
  const auto late = static_cast<int32_t>(std::min<int64_t>(owed_frames_, n));
  owed_frames_ -= late;
  const int32_t count = std::min(n - late, capacity_ - size_);
  shortfall_frames_ += n - late - count;
  int32_t at = read_ + size_;
  if (at >= capacity_) at -= capacity_;
  // Up to the ring's end, then from its start.
  const int32_t first = std::min(count, capacity_ - at);
  std::copy_n(left + late, first, left_.get() + at);
  std::copy_n(right + late, first, right_.get() + at);
  std::copy_n(left + late + first, count - first, left_.get());
  std::copy_n(right + late + first, count - first, right_.get());
  size_ += count;
}

void StereoFifo::silence(int64_t drop_frames) {
  std::fill_n(left_.get(), capacity_, 0.0f);
  std::fill_n(right_.get(), capacity_, 0.0f);
  // Added, since earlier pops may still be owed frames.
  owed_frames_ += drop_frames;
}

void StereoFifo::pop(float* left, float* right, int32_t n) {
  const int32_t take = std::min(n, size_);
  // With capacity 8, read_ at 6 and 5 to take, 2 come from the end, 3 from the start, and read_
  // becomes 3.
  const int32_t first = std::min(take, capacity_ - read_);
  std::copy_n(left_.get() + read_, first, left);
  std::copy_n(right_.get() + read_, first, right);
  std::copy_n(left_.get(), take - first, left + first);
  std::copy_n(right_.get(), take - first, right + first);
  read_ += take;
  if (read_ >= capacity_) read_ -= capacity_;
  size_ -= take;
  if (take < n) {
    std::fill(left + take, left + n, 0.0f);
    std::fill(right + take, right + n, 0.0f);
    owed_frames_ += n - take;
    shortfall_frames_ += n - take;
  }
}

}  // namespace velto::session
