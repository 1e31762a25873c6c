#include "session/Conference.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "dsp/AudioBlock.h"
#include "session/HostRates.h"
#include "session/Resampler.h"
#include "session/ResampledSession.h"
#include "session/ResamplerPair.h"
#include "session/TalkerResampler.h"

namespace velto::session {

namespace {

// Frames per output call of the output resampler: an engine chunk's worth
// at 96 kHz.
constexpr int32_t kHostChunkFrames = 2048;
// What a talker with no input this call hears: a block or a segment of it.
constexpr float kSilence[std::max<int32_t>(kBlockFrames, Conference::kSegmentFrames)] = {};
// At the voice rates one call this long first grows libsoxr's buffers past
// what later calls reach (as ResamplerPair::growBuffers does).
constexpr int32_t kGrowFrames = 32768;

int64_t engineFramesAt(int64_t host_frames, double rate_hz) {
  return host_frames * kSampleRate / static_cast<int64_t>(rate_hz);
}


}  // namespace

struct Conference::Talker {
  Talker(BlurStage blur, const TalkerResamplerTable* table) : session(blur) {
    if (table != nullptr) input.emplace(*table, kSegmentFrames);
  }

  SourceSession session;
  State state = State::kFree;
  bool used = false;            // has rendered since construction: reset before it is taken again
  int64_t silent_from_mix = 0;  // ringing out: the mix frame from which it has nothing left to say
  std::optional<TalkerResampler> input;  // its input to 48 kHz; none at 48 kHz
};

bool Conference::supportsRate(double rate_hz) { return isHostRate(rate_hz); }

Conference::Conference(double rate_hz, int32_t capacity, BlurStage blur, Room room)
    : rate_hz_(rate_hz),
      talker_in_(static_cast<size_t>(std::max(kBlockFrames, kSegmentFrames)), 0.0f),
      talker_left_(kBlockFrames, 0.0f),
      talker_right_(kBlockFrames, 0.0f),
      mix_(room) {
  const bool resampled = rate_hz != kSampleRate;
  if (resampled) table_ = std::make_unique<TalkerResamplerTable>(rate_hz);
  talkers_.reserve(static_cast<size_t>(capacity));
  for (int32_t t = 0; t < capacity; ++t) talkers_.push_back(std::make_unique<Talker>(blur, table_.get()));
  if (float* send = mix_.roomSend()) {
    for (const auto& talker : talkers_) talker->session.sendReverbTo(send);
  }
  if (!resampled) return;

  // A segment's worth at 48 kHz: 1536 frames at 8 kHz.
  const auto segment_engine_frames =
      static_cast<size_t>(std::ceil(kSegmentFrames * static_cast<double>(kSampleRate) / rate_hz));
  mix_left_.assign(segment_engine_frames, 0.0f);
  mix_right_.assign(segment_engine_frames, 0.0f);
  host_left_.assign(kHostChunkFrames, 0.0f);
  host_right_.assign(kHostChunkFrames, 0.0f);
  to_host_ = std::make_unique<Resampler>(kSampleRate, rate_hz, 2, rate_hz);
  measureOutputLead();
}

Conference::~Conference() = default;

// The output resampler on silence, fed as the mix feeds it (the 48 kHz
// frames of each segment, first one host frame at a time for its worst
// bursts, then in segments, the sizes its buffers must settle at), with the
// rounding zeros ahead: the most its output falls behind what the host asks
// for is the FIFO's lead (as ResampledSession measures its pair's).
void Conference::measureOutputLead() {
  const auto rate = static_cast<int64_t>(rate_hz_);
  const auto warm_up = static_cast<int64_t>(rate_hz_ * ResampledSession::kWarmUpSeconds);
  const std::vector<float> zeros(std::max(static_cast<size_t>(kSegmentFrames), mix_left_.size()), 0.0f);
  int64_t fed = 0, made = 0, lead = 0;
  const auto toHost = [&](int32_t engine_frames) {
    const float* in[2] = {zeros.data(), zeros.data()};
    float* out[2] = {host_left_.data(), host_right_.data()};
    for (int32_t used = 0;;) {
      int32_t consumed = 0;
      const int32_t n = to_host_->step(in, engine_frames - used, &consumed, out, kHostChunkFrames);
      used += consumed;
      made += n;
      if (used == engine_frames && n < kHostChunkFrames) break;
    }
  };
  if (ResamplerPair::voiceRate(rate_hz_)) {
    // One call with room for all it makes, a whole number of the rates'
    // periods long.
    const int64_t period = kSampleRate / std::gcd(rate, static_cast<int64_t>(kSampleRate));
    const auto grow = static_cast<int32_t>((kGrowFrames + period - 1) / period * period);
    const std::vector<float> silence(static_cast<size_t>(grow), 0.0f);
    std::vector<float> left(static_cast<size_t>(grow * rate / kSampleRate) + kHostChunkFrames), right(left.size());
    const float* in[2] = {silence.data(), silence.data()};
    float* out[2] = {left.data(), right.data()};
    int32_t consumed = 0;
    made += to_host_->step(in, grow, &consumed, out, static_cast<int32_t>(left.size()));
    fed += grow * rate / kSampleRate;
  }
  const int32_t pad = ResampledSession::roundingFrames(rate_hz_);
  toHost(pad);
  const auto run = [&](int32_t host_frames) {
    toHost(static_cast<int32_t>(engineFramesAt(fed + host_frames, rate_hz_) - engineFramesAt(fed, rate_hz_)));
    fed += host_frames;
    lead = std::max(lead, fed - made);
  };
  for (int64_t t = 0; t < warm_up; ++t) run(1);
  for (int64_t t = 0; t < warm_up; t += kSegmentFrames)
    run(static_cast<int32_t>(std::min<int64_t>(kSegmentFrames, warm_up - t)));
  lead += ResampledSession::kLeadMarginFrames;
  // What the FIFO would hold had it started with the lead and handed out
  // every frame asked for so far.
  fifo_ = std::make_unique<StereoFifo>(static_cast<int32_t>(lead) + 4 * kHostChunkFrames + 4 * kSegmentFrames,
                                       static_cast<int32_t>(lead + made - fed));
  latency_frames_ = static_cast<int32_t>(table_->delayFrames() +
                                         (SourceSession::kLatencyFrames + pad) * rate / kSampleRate + lead);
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
// 48 kHz, its input silent up to the next host frame.
void Conference::startTalker(Talker& talker) {
  if (talker.used) talker.session.reset();
  talker.session.settings() = SourceSettings();
  const auto phase = static_cast<int32_t>(mix_.frames() % kBlockFrames);
  talker.session.process(kSilence, talker_left_.data(), talker_right_.data(), phase);
  if (talker.input) talker.input->start(host_frames_);
  talker.state = State::kActive;
  talker.used = true;
}

void Conference::remove(int32_t talker) {
  if (!isActive(talker)) return;
  Talker& t = *talkers_[static_cast<size_t>(talker)];
  t.state = State::kRingingOut;
  // Its last input reaches the mix after the input resampler's delay (and
  // its response's other half), then the session's delay and the
  // reverberation's tail.
  int64_t resampler = 0;
  if (table_) resampler = (table_->taps() + 2) * table_->up() / table_->down() + 1;
  t.silent_from_mix =
      mix_.frames() + resampler + SourceSession::kLatencyFrames + SpatialAudioProcessor::kRingOutFrames;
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

int64_t Conference::shortfallFrames() const { return fifo_ ? fifo_->shortfallFrames() : 0; }

template <class Input>
void Conference::renderMix(int32_t n, float* left, float* right, Input&& input) {
  for (int32_t done = 0; done < n;) {
    const int32_t piece = std::min(n - done, mix_.framesToBlockEnd());
    mix_.begin(left + done, right + done, piece);
    for (size_t k = 0; k < talkers_.size(); ++k) {
      Talker& talker = *talkers_[k];
      if (talker.state == State::kFree) continue;
      const float* x = input(static_cast<int32_t>(k), talker, done, piece);
      talker.session.process(x, talker_left_.data(), talker_right_.data(), piece);
      mix_.add(talker_left_.data(), talker_right_.data());
    }
    mix_.end();
    done += piece;
    for (const auto& talker : talkers_) {
      if (talker->state == State::kRingingOut && mix_.frames() >= talker->silent_from_mix) talker->state = State::kFree;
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
  renderMix(frames, left, right, [&](int32_t k, Talker& talker, int32_t done, int32_t) -> const float* {
    const float* x = in[k];
    return talker.state == State::kActive && x != nullptr ? x + done : kSilence;
  });
  host_frames_ += frames;
}

void Conference::processSegment(const float* const* in, int32_t offset, float* left, float* right, int32_t frames) {
  for (size_t k = 0; k < talkers_.size(); ++k) {
    Talker& talker = *talkers_[k];
    if (talker.state == State::kFree) continue;
    const float* x = in[k];
    // The resampler sanitises it, not only the engine.
    if (talker.state == State::kActive && x != nullptr) {
      talker.input->push({x + offset, static_cast<size_t>(frames)});
    } else {
      talker.input->push({kSilence, static_cast<size_t>(frames)});
    }
  }
  const auto engine_frames =
      static_cast<int32_t>(engineFramesAt(host_frames_ + frames, rate_hz_) - engineFramesAt(host_frames_, rate_hz_));
  host_frames_ += frames;
  renderMix(engine_frames, mix_left_.data(), mix_right_.data(),
            [this](int32_t, Talker& talker, int32_t, int32_t n) -> const float* {
              talker.input->render(mix_.frames(), {talker_in_.data(), static_cast<size_t>(n)});
              return talker_in_.data();
            });
  const float* mix[2] = {mix_left_.data(), mix_right_.data()};
  float* out[2] = {host_left_.data(), host_right_.data()};
  for (int32_t used = 0;;) {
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
