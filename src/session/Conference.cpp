#include "session/Conference.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dsp/AudioBlock.h"
#include "dsp/SanitizeInput.h"
#include "engine/SharedRoom.h"
#include "session/HostRates.h"
#include "session/Resampler.h"
#include "session/ResamplerPair.h"

namespace velto::session {

namespace {

// Frames per output call of a talker's input resampler and of the output
// resampler (the latter an engine chunk's worth at 96 kHz).
constexpr int32_t kEngineChunkFrames = 1024;
constexpr int32_t kHostChunkFrames = 2048;
// Silence run through the resamplers at construction, one frame at a time
// and then in segments: a whole number of both rates' periods.
constexpr double kWarmUpSeconds = 1.0;
// The most the measured leads were seen to fall short later on (as the
// single talker's session, ResampledSession, found at 44.1 kHz: 41 frames).
constexpr int32_t kLeadMarginFrames = 128;
// At the voice rates one call this long first grows libsoxr's buffers past
// what later calls reach (as ResamplerPair::growBuffers does).
constexpr int32_t kGrowFrames = 32768;

int64_t engineFramesAt(int64_t host_frames, double rate_hz) {
  return host_frames * kSampleRate / static_cast<int64_t>(rate_hz);
}

// Mono frames between a bursty producer and a consumer that takes a fixed
// count, at a fixed delay: frames it cannot supply in time are silence, and
// the late frames are dropped when they arrive (as StereoFifo).
class MonoFifo {
 public:
  explicit MonoFifo(int32_t capacity) : data_(static_cast<size_t>(capacity), 0.0f) {}

  void push(const float* in, int32_t n) {
    const auto late = static_cast<int32_t>(std::min<int64_t>(owed_, n));
    owed_ -= late;
    const auto capacity = static_cast<int32_t>(data_.size());
    const int32_t count = std::min(n - late, capacity - size_);
    shortfall_ += n - late - count;
    int32_t at = read_ + size_;
    if (at >= capacity) at -= capacity;
    const int32_t first = std::min(count, capacity - at);
    std::copy_n(in + late, first, data_.data() + at);
    std::copy_n(in + late + first, count - first, data_.data());
    size_ += count;
  }

  void pop(float* out, int32_t n) {
    const auto capacity = static_cast<int32_t>(data_.size());
    const int32_t take = std::min(n, size_);
    const int32_t first = std::min(take, capacity - read_);
    std::copy_n(data_.data() + read_, first, out);
    std::copy_n(data_.data(), take - first, out + first);
    read_ += take;
    if (read_ >= capacity) read_ -= capacity;
    size_ -= take;
    if (take < n) {
      std::fill(out + take, out + n, 0.0f);
      owed_ += n - take;
      shortfall_ += n - take;
    }
  }

  // Starts again with queued frames of silence, or, where queued is
  // negative, with as many of the next frames pushed dropped.
  void restart(int64_t queued) {
    read_ = 0;
    size_ = static_cast<int32_t>(std::clamp<int64_t>(queued, 0, static_cast<int64_t>(data_.size())));
    owed_ = std::max<int64_t>(-queued, 0);
    std::fill(data_.begin(), data_.end(), 0.0f);
  }

  int64_t shortfallFrames() const { return shortfall_; }
  void clearShortfall() { shortfall_ = 0; }

 private:
  std::vector<float> data_;
  int32_t read_ = 0;
  int32_t size_ = 0;
  int64_t owed_ = 0;
  int64_t shortfall_ = 0;
};

// Runs frames of silence through a resampler in one call with room for all
// it makes; returns the frames made.
int32_t growBuffers(Resampler& resampler, int32_t frames, double ratio) {
  const std::vector<float> zeros(static_cast<size_t>(frames), 0.0f);
  std::vector<float> left(static_cast<size_t>(std::ceil(frames * ratio)) + kHostChunkFrames), right(left.size());
  const float* in[2] = {zeros.data(), zeros.data()};
  float* out[2] = {left.data(), right.data()};
  int32_t consumed = 0;
  return resampler.step(in, frames, &consumed, out, static_cast<int32_t>(left.size()));
}

}  // namespace

struct Conference::Talker {
  Talker(BlurStage blur, double rate_hz, int32_t fifo_frames) : session(blur), fifo(fifo_frames) {
    if (rate_hz != kSampleRate) to_engine = std::make_unique<Resampler>(rate_hz, kSampleRate, 1, rate_hz);
  }

  SourceSession session;
  State state = State::kFree;
  bool used = false;             // has rendered since construction: reset before it is taken again
  int64_t silent_from_mix = 0;   // ringing out: the mix frame from which it has nothing left to say
  std::unique_ptr<Resampler> to_engine;  // null at 48 kHz
  MonoFifo fifo;                 // its 48 kHz input, ahead of the mix by the input lead
  int64_t fed_frames = 0;        // host frames into to_engine since construction
  int64_t made_frames = 0;       // 48 kHz frames out of it since construction
};

bool Conference::supportsRate(double rate_hz) { return isHostRate(rate_hz); }

Conference::Conference(double rate_hz, int32_t capacity, BlurStage blur, Room room)
    : rate_hz_(rate_hz),
      period_frames_(static_cast<int32_t>(static_cast<int64_t>(rate_hz) /
                                          std::gcd(static_cast<int64_t>(rate_hz), static_cast<int64_t>(kSampleRate)))),
      talker_in_(static_cast<size_t>(std::max(kBlockFrames, kSegmentFrames)), 0.0f),
      talker_left_(kBlockFrames, 0.0f),
      talker_right_(kBlockFrames, 0.0f) {
  const bool resampled = rate_hz != kSampleRate;
  // A segment's worth at 48 kHz: 1536 frames at 8 kHz.
  const auto segment_engine_frames =
      static_cast<int32_t>(std::ceil(kSegmentFrames * static_cast<double>(kSampleRate) / rate_hz));
  const int32_t fifo_frames = resampled ? 4 * kEngineChunkFrames + 2 * segment_engine_frames : 1;
  talkers_.reserve(static_cast<size_t>(capacity));
  for (int32_t t = 0; t < capacity; ++t) talkers_.push_back(std::make_unique<Talker>(blur, rate_hz, fifo_frames));
  if (room == Room::kShared) {
    room_ = std::make_unique<SharedRoom>();
    room_send_.assign(kBlockFrames, 0.0f);
    room_left_.assign(kBlockFrames, 0.0f);
    room_right_.assign(kBlockFrames, 0.0f);
    for (const auto& talker : talkers_) talker->session.sendReverbTo(room_send_.data());
  }
  if (!resampled) return;

  mix_left_.assign(static_cast<size_t>(segment_engine_frames), 0.0f);
  mix_right_.assign(mix_left_.size(), 0.0f);
  engine_chunk_.assign(kEngineChunkFrames, 0.0f);
  host_left_.assign(kHostChunkFrames, 0.0f);
  host_right_.assign(kHostChunkFrames, 0.0f);
  to_host_ = std::make_unique<Resampler>(kSampleRate, rate_hz, 2, rate_hz);
  measureLeads();
}

Conference::~Conference() = default;

// The input lead: how far a talker's 48 kHz frames fall behind the count its
// host frames make, measured on the first slot; every other slot is settled
// on the same silence in segments. The output lead likewise, on the output
// resampler fed as the mix feeds it. Both as ResampledSession measures its
// pair's.
void Conference::measureLeads() {
  const auto rate = static_cast<int64_t>(rate_hz_);
  const auto warm_up = static_cast<int64_t>(rate_hz_ * kWarmUpSeconds);
  const bool voice = ResamplerPair::voiceRate(rate_hz_);
  const int32_t grow = voice ? (kGrowFrames + period_frames_ - 1) / period_frames_ * period_frames_ : 0;
  // A segment's worth of silence at either rate.
  const std::vector<float> zeros(std::max(static_cast<size_t>(kSegmentFrames), mix_left_.size()), 0.0f);

  int64_t input_lead = 0;
  for (size_t k = 0; k < talkers_.size(); ++k) {
    Talker& talker = *talkers_[k];
    if (grow > 0) {
      talker.made_frames += growBuffers(*talker.to_engine, grow, static_cast<double>(kSampleRate) / rate_hz_);
      talker.fed_frames += grow;
    }
    if (k == 0) {
      for (int64_t t = 1; t <= warm_up; ++t) {
        feedTalker(talker, zeros.data(), 1);
        input_lead = std::max(input_lead, engineFramesAt(talker.fed_frames, rate_hz_) - talker.made_frames);
      }
    }
    for (int64_t t = 0; t < warm_up; t += kSegmentFrames) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(kSegmentFrames, warm_up - t));
      feedTalker(talker, zeros.data(), n);
      if (k == 0) input_lead = std::max(input_lead, engineFramesAt(talker.fed_frames, rate_hz_) - talker.made_frames);
    }
    talker.fifo.restart(0);
    talker.fifo.clearShortfall();
  }
  input_lead += kLeadMarginFrames;
  // The 48 kHz part of the delay, a whole number of host frames.
  const int64_t engine_period = static_cast<int64_t>(kSampleRate) / std::gcd(rate, static_cast<int64_t>(kSampleRate));
  int64_t engine_delay = input_lead + SourceSession::kLatencyFrames;
  engine_delay = (engine_delay + engine_period - 1) / engine_period * engine_period;
  input_lead_frames_ = static_cast<int32_t>(engine_delay - SourceSession::kLatencyFrames);

  // The output side: host frames asked for against host frames made.
  int64_t fed = 0, made = 0, output_lead = 0;
  if (grow > 0) {
    const auto engine_grow = static_cast<int32_t>(engineFramesAt(grow, rate_hz_));
    made += growBuffers(*to_host_, engine_grow, rate_hz_ / kSampleRate);
    fed += grow;
  }
  const auto run = [&](int32_t host_frames) {
    const auto engine_frames = static_cast<int32_t>(engineFramesAt(fed + host_frames, rate_hz_) - engineFramesAt(fed, rate_hz_));
    const float* in[2] = {zeros.data(), zeros.data()};
    float* out[2] = {host_left_.data(), host_right_.data()};
    int32_t used = 0;
    for (;;) {
      int32_t consumed = 0;
      const int32_t n = to_host_->step(in, engine_frames - used, &consumed, out, kHostChunkFrames);
      used += consumed;
      made += n;
      if (used == engine_frames && n < kHostChunkFrames) break;
    }
    fed += host_frames;
    output_lead = std::max(output_lead, fed - made);
  };
  for (int64_t t = 0; t < warm_up; ++t) run(1);
  for (int64_t t = 0; t < warm_up; t += kSegmentFrames)
    run(static_cast<int32_t>(std::min<int64_t>(kSegmentFrames, warm_up - t)));
  output_lead += kLeadMarginFrames;
  output_lead_frames_ = static_cast<int32_t>(output_lead);
  // What the FIFO would hold had it started with the lead and handed out
  // every frame asked for so far.
  fifo_ = std::make_unique<StereoFifo>(output_lead_frames_ + 4 * kHostChunkFrames + 4 * kSegmentFrames,
                                       static_cast<int32_t>(output_lead + made - fed));
  latency_frames_ = static_cast<int32_t>(engine_delay * rate / kSampleRate + output_lead);
}

void Conference::feedTalker(Talker& talker, const float* in, int32_t frames) {
  // Sanitised before the resampler, not only in the engine: a NaN there would
  // ring in its history for good.
  sanitizeInput(in, talker_in_.data(), frames);
  const float* ins[1] = {talker_in_.data()};
  float* outs[1] = {engine_chunk_.data()};
  int32_t used = 0;
  for (;;) {
    int32_t consumed = 0;
    ins[0] = talker_in_.data() + used;
    const int32_t made = talker.to_engine->step(ins, frames - used, &consumed, outs, kEngineChunkFrames);
    used += consumed;
    talker.made_frames += made;
    talker.fifo.push(engine_chunk_.data(), made);
    if (used == frames && made < kEngineChunkFrames) break;
  }
  talker.fed_frames += frames;
}

int32_t Conference::add() {
  for (size_t k = 0; k < talkers_.size(); ++k) {
    Talker& talker = *talkers_[k];
    if (talker.state != State::kFree) continue;
    startTalker(talker);
    return static_cast<int32_t>(k);
  }
  return -1;
}

// A taken slot starts as a new session, its blocks on the conference's grid
// (silence for the block's frames before the talker's first) and, away from
// 48 kHz, its resampler's stream starting where both rates' sampling meets,
// so that its 48 kHz frames fall on the mix's.
void Conference::startTalker(Talker& talker) {
  if (talker.used) talker.session.reset();
  talker.session.settings() = SourceSettings();
  const auto phase = static_cast<int32_t>(mix_frames_ % kBlockFrames);
  static const float kSilence[kBlockFrames] = {};
  talker.session.process(kSilence, talker_left_.data(), talker_right_.data(), phase);
  if (talker.to_engine) {
    // Enough silence to bring the resampler's input to a whole period, then
    // the stream's silence from the period's start to the host's position.
    const auto period = static_cast<int64_t>(period_frames_);
    const int64_t realign = (period - talker.fed_frames % period) % period;
    feedTalker(talker, kSilence, static_cast<int32_t>(realign));
    const int64_t stream_start = host_frames_ - host_frames_ % period;
    const int64_t offset = engineFramesAt(stream_start - talker.fed_frames, rate_hz_);
    feedTalker(talker, kSilence, static_cast<int32_t>(host_frames_ - stream_start));
    // The talker's 48 kHz frame j sounds at the mix's j + offset, which runs
    // input_lead_frames_ behind: the next frame the mix takes is this one.
    const int64_t next = mix_frames_ - input_lead_frames_ - offset;
    talker.fifo.restart(talker.made_frames - next);
  }
  talker.state = State::kActive;
  talker.used = true;
}

void Conference::remove(int32_t talker) {
  if (!isActive(talker)) return;
  Talker& t = *talkers_[static_cast<size_t>(talker)];
  t.state = State::kRingingOut;
  // Its last input reaches the mix input_lead_frames_ later, then the
  // session's delay and the reverberation's tail, and the input resampler's
  // own response around it (within an engine chunk).
  t.silent_from_mix = mix_frames_ + input_lead_frames_ + SourceSession::kLatencyFrames +
                      SpatialAudioProcessor::kRingOutFrames + (t.to_engine ? kEngineChunkFrames : 0);
}

bool Conference::isActive(int32_t talker) const {
  return talker >= 0 && talker < capacity() && talkers_[static_cast<size_t>(talker)]->state == State::kActive;
}

int32_t Conference::sounding() const {
  return static_cast<int32_t>(std::count_if(talkers_.begin(), talkers_.end(),
                                            [](const auto& t) { return t->state != State::kFree; }));
}

SourceSettings& Conference::settings(int32_t talker) { return talkers_[static_cast<size_t>(talker)]->session.settings(); }

int32_t Conference::ringOutFrames() const {
  const double tail = std::ceil(SpatialAudioProcessor::kRingOutFrames * rate_hz_ / kSampleRate);
  return latency_frames_ + static_cast<int32_t>(tail);
}

int64_t Conference::shortfallFrames() const {
  int64_t frames = fifo_ ? fifo_->shortfallFrames() : 0;
  for (const auto& t : talkers_) frames += t->fifo.shortfallFrames();
  return frames;
}

template <class Input>
void Conference::renderMix(int32_t n, float* left, float* right, Input&& input) {
  for (int32_t done = 0; done < n;) {
    const int32_t piece = std::min(n - done, kBlockFrames - static_cast<int32_t>(mix_frames_ % kBlockFrames));
    float* l = left + done;
    float* r = right + done;
    std::fill_n(l, piece, 0.0f);
    std::fill_n(r, piece, 0.0f);
    for (size_t k = 0; k < talkers_.size(); ++k) {
      Talker& talker = *talkers_[k];
      if (talker.state == State::kFree) continue;
      const float* x = input(static_cast<int32_t>(k), talker, done, piece);
      talker.session.process(x, talker_left_.data(), talker_right_.data(), piece);
      for (int32_t i = 0; i < piece; ++i) {
        l[i] += talker_left_[static_cast<size_t>(i)];
        r[i] += talker_right_[static_cast<size_t>(i)];
      }
    }
    if (room_) {
      // The room's last block, after every talker's compressors; once the
      // talkers have rendered the block this piece completes (and sent
      // their inputs), the room renders it, one block later as a session's
      // own reverberation comes out.
      const auto at = static_cast<size_t>(mix_frames_ % kBlockFrames);
      for (int32_t i = 0; i < piece; ++i) {
        l[i] += room_left_[at + static_cast<size_t>(i)];
        r[i] += room_right_[at + static_cast<size_t>(i)];
      }
      if ((mix_frames_ + piece) % kBlockFrames == 0) {
        room_->process(room_send_.data(), room_left_.data(), room_right_.data());
        std::fill(room_send_.begin(), room_send_.end(), 0.0f);
      }
    }
    mix_frames_ += piece;
    done += piece;
    for (const auto& talker : talkers_) {
      if (talker->state == State::kRingingOut && mix_frames_ >= talker->silent_from_mix) talker->state = State::kFree;
    }
  }
}

void Conference::process(const float* const* in, float* left, float* right, int32_t frames) {
  if (frames <= 0) return;
  if (!to_host_) return processAt48kHz(in, left, right, frames);
  for (int32_t done = 0; done < frames; done += kSegmentFrames) {
    processSegment(in, done, left + done, right + done, std::min(kSegmentFrames, frames - done));
  }
}

void Conference::processAt48kHz(const float* const* in, float* left, float* right, int32_t frames) {
  static const float kSilence[kBlockFrames] = {};
  renderMix(frames, left, right, [&](int32_t k, Talker& talker, int32_t done, int32_t) -> const float* {
    const float* x = in[k];
    return talker.state == State::kActive && x != nullptr ? x + done : kSilence;
  });
  host_frames_ += frames;
}

void Conference::processSegment(const float* const* in, int32_t offset, float* left, float* right, int32_t frames) {
  static const float kSilence[kSegmentFrames] = {};
  for (size_t k = 0; k < talkers_.size(); ++k) {
    Talker& talker = *talkers_[k];
    if (talker.state == State::kFree) continue;
    const float* x = in[k];
    feedTalker(talker, talker.state == State::kActive && x != nullptr ? x + offset : kSilence, frames);
  }
  const auto engine_frames =
      static_cast<int32_t>(engineFramesAt(host_frames_ + frames, rate_hz_) - engineFramesAt(host_frames_, rate_hz_));
  host_frames_ += frames;
  renderMix(engine_frames, mix_left_.data(), mix_right_.data(),
            [this](int32_t, Talker& talker, int32_t, int32_t n) -> const float* {
              talker.fifo.pop(talker_in_.data(), n);
              return talker_in_.data();
            });
  const float* mix[2] = {mix_left_.data(), mix_right_.data()};
  float* out[2] = {host_left_.data(), host_right_.data()};
  int32_t used = 0;
  for (;;) {
    int32_t consumed = 0;
    mix[0] = mix_left_.data() + used;
    mix[1] = mix_right_.data() + used;
    const int32_t made = to_host_->step(mix, engine_frames - used, &consumed, out, kHostChunkFrames);
    used += consumed;
    fifo_->push(host_left_.data(), host_right_.data(), made);
    if (used == engine_frames && made < kHostChunkFrames) break;
  }
  fifo_->pop(left, right, frames);
}

}  // namespace velto::session
