#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "session/ConferenceMix.h"
#include "session/SourceSession.h"
#include "session/SourceSettings.h"
#include "session/StereoFifo.h"

namespace velto::session {

class Resampler;
class TalkerResamplerTable;

// Many talkers for one listener, mixed into one stereo output at the host's
// rate: what a communications host renders for its user, and a conference
// server once per listener.
//
// Every talker runs the engine at 48 kHz in a 48 kHz session of its own. At
// another host rate each talker's input is resampled to 48 kHz once, by a
// polyphase filter of its own (TalkerResampler: no bursts to wait for, half
// libsoxr's cost), and the mix of all talkers is resampled back once, by one
// libsoxr resampler for the whole conference: N talkers cost N input
// filters and one output resampler where N sessions at the host's rate
// (HostSession) would cost N libsoxr pairs.
//
// Talkers live in a pool of capacity slots built at construction; add()
// takes a free one and remove() lets the talker ring out (its delay and its
// reverberation's tail, heard to the end, with silence as its input) before
// its slot is free again. Neither allocates or takes a lock, so a front end
// may call them from its audio thread between calls of process(); nothing
// here is thread-safe, and all calls come from one thread at a time.
//
// All talkers' sessions render their 480-frame blocks together, on the
// conference's own block grid: a talker added in the middle of a block
// hears silence for the block's frames before its first.
//
// The room. By default every talker's engine adds its own reverberation
// (Room::kPerTalker), as a single session does: the conference is then the
// sum of its talkers' sessions. Room::kShared gives the whole conference one
// room instead: each talker's input goes into it weighted as its own reverb
// would weight its output (the 1/sqrt(distance) law's gain, stepped as the
// engine steps it, times the reverberation gain; nothing where the reverb
// would be skipped), and one convolution per block renders the sum, added to
// the mix after the talkers' compressors, at the same delay. That costs one
// room instead of one per talker, and it sounds different in one way: each
// talker's compressor no longer hears the room, so a loud talker's
// reverberation is not pulled down with its voice (below the compressors'
// threshold the two are the same up to rounding, but for the 256 frames over
// which a joining talker's own room would fade in from silence and the
// shared one, long running, does not), and the mix may peak a little
// higher.
class Conference {
 public:
  using Room = ConferenceMix::Room;

  // Host frames per pass through the resamplers: the sizes their buffers
  // settle at during construction are never exceeded.
  static constexpr int32_t kSegmentFrames = 1024;

  // The host rates a conference runs at: those of a session (HostRates.h).
  static bool supportsRate(double rate_hz);

  // rate_hz must be supported; capacity >= 1 talkers. Builds every slot
  // (an engine each, and away from 48 kHz a resampler each, settled on
  // silence). Throws std::bad_alloc, std::runtime_error.
  Conference(double rate_hz, int32_t capacity, BlurStage blur, Room room = Room::kPerTalker);
  ~Conference();
  Conference(const Conference&) = delete;
  Conference& operator=(const Conference&) = delete;

  double rateHz() const { return rate_hz_; }
  int32_t capacity() const { return static_cast<int32_t>(talkers_.size()); }

  // A new talker's id in [0, capacity), its settings the defaults; -1 when
  // every slot is taken or still ringing out. The talker's first input
  // frame is the first of the next process() call. Allocates nothing.
  int32_t add();
  // The talker's input ends with the current call: from the next call on it
  // hears silence until everything it said has sounded, then its slot is
  // free. An id that is not active is ignored. Allocates nothing.
  void remove(int32_t talker);
  // Added and not removed.
  bool isActive(int32_t talker) const;
  // Talkers taking a slot: the active ones and those ringing out.
  int32_t sounding() const;

  // What the talker's next engine blocks are rendered with (as
  // SourceSession::settings); valid for an active talker.
  SourceSettings& settings(int32_t talker);

  // in[t] holds frames mono samples of talker t for every t < capacity()
  // (null: silence; entries of talkers not active are not read). left and
  // right receive the mix; they must not overlap any input. Any frame count
  // of 0 or more. Allocates nothing.
  void process(const float* const* in, float* left, float* right, int32_t frames);

  // Host frames from a talker's input to the mix's direct path, the same
  // for every talker: the 48 kHz session's delay and, away from 48 kHz, the
  // input filter's (half its taps) and the output FIFO's lead, the 48 kHz
  // part rounded up to a whole number of host frames.
  int32_t latencyFrames() const { return latency_frames_; }
  // Host frames of silence after the last input that carry all of the
  // mix's output (the delay and the reverberation's tail).
  int32_t ringOutFrames() const;
  // Frames the output FIFO could not supply in time (zero unless the lead
  // measured at construction was too short).
  int64_t shortfallFrames() const;

 private:
  struct Talker;
  enum class State { kFree, kActive, kRingingOut };

  void processAt48kHz(const float* const* in, float* left, float* right, int32_t frames);
  void processSegment(const float* const* in, int32_t offset, float* left, float* right, int32_t frames);
  // Renders n 48 kHz frames of every sounding talker, talker by talker in
  // id order, summed into left and right; input(id, talker, done, n)
  // returns the talker's next n frames at 48 kHz.
  template <class Input>
  void renderMix(int32_t n, float* left, float* right, Input&& input);
  void startTalker(Talker& talker);
  void measureOutputLead();

  double rate_hz_;
  int64_t host_frames_ = 0;      // host frames processed since construction
  int32_t latency_frames_ = SourceSession::kLatencyFrames;
  std::unique_ptr<TalkerResamplerTable> table_;  // the talkers' input filter; null at 48 kHz
  std::vector<std::unique_ptr<Talker>> talkers_;
  std::unique_ptr<Resampler> to_host_;     // the mix at 48 kHz to the host's rate; null at 48 kHz
  std::unique_ptr<StereoFifo> fifo_;       // the output at the host's rate; null at 48 kHz
  // Scratch, sized at construction: one talker's input (sanitised, or its
  // 48 kHz frames) and ears, the mix at 48 kHz, the output resampler's chunk.
  std::vector<float> talker_in_, talker_left_, talker_right_;
  std::vector<float> mix_left_, mix_right_;
  std::vector<float> host_left_, host_right_;
  ConferenceMix mix_;  // the talkers' sum at 48 kHz and the shared room
};

}  // namespace velto::session
