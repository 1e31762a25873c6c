#pragma once

#include <cstdint>
#include <memory>

namespace velto::session {

// Both ears' output between a bursty producer and a host that takes a fixed
// number of frames per call, at a fixed delay: a frame the FIFO cannot
// supply in time is replaced by silence, and the late frame is dropped when
// it arrives, so every later frame keeps its place.
class StereoFifo {
 public:
  // Holds capacity frames; starts with lead frames of silence queued.
  // Throws std::bad_alloc.
  StereoFifo(int32_t capacity, int32_t lead);

  void push(const float* left, const float* right, int32_t n);
  void pop(float* left, float* right, int32_t n);

  // Silence at the same delay: every frame queued becomes a zero (their
  // number kept), and the next drop_frames frames pushed are dropped, those
  // a producer still makes of what it held. Allocates nothing.
  void silence(int64_t drop_frames);

  // Frames replaced by silence, or dropped for want of room (neither happens
  // when the lead and the capacity suit the producer).
  int64_t shortfallFrames() const { return shortfall_frames_; }

 private:
  int32_t capacity_;
  std::unique_ptr<float[]> left_;
  std::unique_ptr<float[]> right_;
  int32_t read_ = 0;
  int32_t size_;
  int64_t owed_frames_ = 0;  // late frames still to drop
  int64_t shortfall_frames_ = 0;
};

}  // namespace velto::session
