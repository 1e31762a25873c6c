#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "dsp/AudioBlock.h"
#include "engine/SharedRoom.h"

namespace velto::session {

// The mixing half of a conference at the engine's rate: its talkers' stereo
// summed, talker by talker in the order they are added, and, with a shared
// room, the room rendered from the talkers' sends and added after them. It
// takes the talkers' output whoever renders it: the Conference's own
// sessions, velto-render's module instances through the module's callback,
// the page's sessions. A mix is made in pieces of the 480-frame block grid that starts
// at its first frame, each piece within one block, so that the shared room
// renders the block once its last piece has every talker's send.
//
// With a room per talker (the default) the mix is the plain sum, in float,
// of what the talkers hand it: 0 + a + b + ..., the bits a loop over the
// talkers adding into a zeroed mix makes.
class ConferenceMix {
 public:
  enum class Room { kPerTalker, kShared };

  // Throws std::bad_alloc (the shared room's convolution).
  explicit ConferenceMix(Room room = Room::kPerTalker);
  ConferenceMix(const ConferenceMix&) = delete;
  ConferenceMix& operator=(const ConferenceMix&) = delete;

  // Where the talkers' engines add their room sends for the block being
  // mixed (SourceSession::sendReverbTo); null with a room per talker.
  float* roomSend() { return room_ ? room_send_.data() : nullptr; }

  // 48 kHz frames mixed since construction (or reset()).
  int64_t frames() const { return frames_; }
  // Frames left in the block the next piece falls in: 480 on its first.
  int32_t framesToBlockEnd() const { return kBlockFrames - static_cast<int32_t>(frames_ % kBlockFrames); }

  // Starts a piece of frames (1 to framesToBlockEnd()) into left and right,
  // zeroed here; add() each talker's frames, then end(). Allocates nothing.
  void begin(float* left, float* right, int32_t frames);
  // One talker's frames of the piece, summed into it; left and right must
  // not overlap the mix.
  void add(const float* left, const float* right);
  // The shared room's part of the piece, and the room's next block once the
  // piece ends one; then the next piece.
  void end();

  // Back to a new mix's state: frame 0, the room silent. Allocates nothing.
  void reset();

 private:
  int64_t frames_ = 0;
  float* left_ = nullptr;  // the piece being mixed
  float* right_ = nullptr;
  int32_t piece_ = 0;
  // The shared room, none for a room per talker: the talkers' sends of the
  // block being filled, and the room's last block handed out piece by piece.
  std::optional<SharedRoom> room_;
  std::array<float, kBlockFrames> room_send_{};
  std::array<float, kBlockFrames> room_left_{};
  std::array<float, kBlockFrames> room_right_{};
};

}  // namespace velto::session
