#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velto::session {

// A conference talker's input, from the host's rate to the engine's 48 kHz:
// a polyphase FIR on the exact ratio of the two rates (160 / 147 from
// 44.1 kHz), every output computed from the input around its own instant.
// Unlike libsoxr, whose transforms hand out their output in bursts that a
// FIFO must cover (21 ms from 44.1 kHz, 39 ms from 8 kHz), it makes each
// 48 kHz frame as soon as the input it needs has arrived, at a fixed delay
// of taps() / 2 host frames, and it costs a third as much: 0.7 us per 10 ms
// from 44.1 kHz where AVX runs (1.1 us without) against libsoxr's 2.1. The
// AVX path sums the same lanes in the same order: the same bits.
//
// The response: a Kaiser-windowed sinc cut off at the lower rate's Nyquist
// frequency, flat (within 1e-4 dB) to 0.8 of it and at least 96 dB down
// from 1.2 of it; each phase's taps sum to 1. Between 0.8 and 1.2 of that
// frequency a little of the band beyond it folds back: above 19.2 kHz from
// 88.2 kHz and up, and only into 22 to 24 kHz from 44.1 kHz (which the
// output resampler removes), nothing audible a voice carries.
class TalkerResamplerTable {
 public:
  // host_rate_hz: a host rate other than 48 kHz. Throws std::bad_alloc.
  explicit TalkerResamplerTable(double host_rate_hz);

  // Taps per output, a multiple of 8: 32 from 8 to 44.1 kHz, up to 128 from
  // 192 kHz.
  int32_t taps() const { return taps_; }
  // Host frames from an input frame to the output at its instant.
  int32_t delayFrames() const { return taps_ / 2; }
  // 48 kHz output frames per up_ = host input frames per down_.
  int64_t up() const { return up_; }
  int64_t down() const { return down_; }
  // The taps of phase p in [0, up()), for the input frames from the oldest.
  const float* phase(int64_t p) const { return coefficients_.data() + p * taps_; }

 private:
  int64_t up_, down_;
  int32_t taps_;
  std::vector<float> coefficients_;
};

// One talker's input history at the host's rate and the 48 kHz frames made
// from it. Output frame m (counted from the conference's start) is the
// input at host instant m * down / up less the table's delay: every
// talker's frames fall on the same grid, whenever it started.
class TalkerResampler {
 public:
  // Holds the input frames the outputs of up to max_input_frames of new
  // input need. Throws std::bad_alloc.
  TalkerResampler(const TalkerResamplerTable& table, int32_t max_input_frames);

  // Silence before host frame first_frame (the talker's first): nothing of
  // an earlier talker in the slot remains. Allocates nothing.
  void start(int64_t first_frame);
  // Back to a new resampler's state: silence heard, the conference's first
  // frame next. Allocates nothing.
  void reset() { start(0); }
  // The next in.size() host frames, at most max_input_frames at once,
  // sanitised as the engine sanitises its input (sanitizeInput): a NaN kept
  // would spread to every output frame that weighs it.
  void push(std::span<const float> in);
  // Output frames [first, first + out.size()) at 48 kHz; every input frame
  // they need must have been pushed. Allocates nothing.
  void render(int64_t first, std::span<float> out) const;

 private:
  const TalkerResamplerTable& table_;
  int32_t size_;                // of the ring, a power of two
  std::vector<float> history_;  // the ring twice over: any window of it is contiguous
  int64_t written_ = 0;         // host frames pushed since the conference started
};

}  // namespace velto::session
