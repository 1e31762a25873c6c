#include "session/ConferenceMix.h"

#include <algorithm>

namespace velto::session {

ConferenceMix::ConferenceMix(Room room) {
  if (room == Room::kShared) room_.emplace();
}

void ConferenceMix::begin(float* left, float* right, int32_t frames) {
  left_ = left;
  right_ = right;
  piece_ = frames;
  std::fill_n(left, frames, 0.0f);
  std::fill_n(right, frames, 0.0f);
}

void ConferenceMix::add(const float* left, const float* right) {
  for (int32_t i = 0; i < piece_; ++i) {
    left_[i] += left[i];
    right_[i] += right[i];
  }
}

void ConferenceMix::end() {
  if (room_) {
    // The room's last block, after every talker's compressors; once the
    // talkers have rendered the block this piece completes (and sent their
    // inputs), the room renders it, one block later as a session's own
    // reverberation comes out.
    const auto at = static_cast<size_t>(frames_ % kBlockFrames);
    for (int32_t i = 0; i < piece_; ++i) {
      left_[i] += room_left_[at + static_cast<size_t>(i)];
      right_[i] += room_right_[at + static_cast<size_t>(i)];
    }
    if ((frames_ + piece_) % kBlockFrames == 0) {
      room_->process(room_send_, room_left_, room_right_);
      room_send_.fill(0.0f);
    }
  }
  frames_ += piece_;
  piece_ = 0;
}

void ConferenceMix::reset() {
  frames_ = 0;
  piece_ = 0;
  if (room_) room_->reset();
  room_send_.fill(0.0f);
  room_left_.fill(0.0f);
  room_right_.fill(0.0f);
}

}  // namespace velto::session
