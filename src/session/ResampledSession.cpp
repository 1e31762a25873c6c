#include "session/ResampledSession.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dsp/AudioBlock.h"
#include "dsp/DenormalGuard.h"
#include "dsp/SanitizeInput.h"

namespace velto::session {

namespace {

// At the voice rates libsoxr's small transforms leave its internal buffers
// short of what later call patterns reach: after the warm-up below, calls of
// 1 to 8192 frames still grew them 2 or 3 times at 11.025, 22.05 and 32 kHz.
// This much silence in one call first (a whole number of periods at every
// voice rate) grows them beyond anything a segment fills.
constexpr int32_t kGrowFrames = 32768;

int32_t growFrames(double host_rate_hz) {
  if (!ResamplerPair::voiceRate(host_rate_hz)) return 0;
  const int32_t period = ResampledSession::periodFrames(host_rate_hz);
  return (kGrowFrames + period - 1) / period * period;
}

// Runs the pair on silence with nothing but a count of the frames it hands
// out, first one frame at a time (its worst bursts), then in whole segments
// (the buffer sizes run() needs); pad zeros go ahead of the output side.
ResampledSession::Lead measureLead(ResamplerPair& pair, double host_rate_hz) {
  const int32_t pad = ResampledSession::roundingFrames(host_rate_hz);
  int64_t made = 0;
  const auto count = [&made](const float*, const float*, int32_t n) { made += n; };
  const auto silence = [](const float*, float* left, float* right, int32_t n) {
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
  };
  const float zero[ResampledSession::kSegmentFrames] = {};
  for (int32_t done = 0; done < pad; done += ResampledSession::kSegmentFrames) {
    const int32_t n = std::min(pad - done, ResampledSession::kSegmentFrames);
    pair.toHost(zero, zero, n, count);
  }

  int64_t fed = 0;
  if (const int32_t grow = growFrames(host_rate_hz); grow > 0) {
    const ResamplerPair::Counts counts = pair.growBuffers(grow);
    fed += counts.fed_frames;
    made += counts.made_frames;
  }

  const auto warm_up = static_cast<int64_t>(host_rate_hz * ResampledSession::kWarmUpSeconds);
  int64_t lead = 0;
  for (int64_t t = 1; t <= warm_up; ++t) {
    pair.process(zero, 1, silence, count);
    ++fed;
    lead = std::max(lead, fed - made);
  }
  // Starting on a whole period, the shortfall of the segments repeats the
  // one measured above.
  for (int64_t t = 0; t < warm_up; t += ResampledSession::kSegmentFrames) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(ResampledSession::kSegmentFrames, warm_up - t));
    pair.process(zero, n, silence, count);
    fed += n;
    lead = std::max(lead, fed - made);
  }
  lead += ResampledSession::kLeadMarginFrames;
  // What the FIFO would hold had it started with the lead and handed out
  // every frame fed so far.
  return {pad, static_cast<int32_t>(lead), static_cast<int32_t>(lead + made - fed)};
}

// What one engine chunk becomes at the host's rate: 4096 frames at
// 192 kHz, twice an output chunk.
int32_t hostFramesOfEngineChunk(double host_rate_hz) {
  return static_cast<int32_t>(std::ceil(ResamplerPair::kEngineChunkFrames * host_rate_hz / kSampleRate));
}

}  // namespace

// 64 at 44.1 kHz (1056 + 64 = 1120 = 7 x 160, the rates' common period),
// 224 at 11.025 and 22.05 kHz (1280 = 2 x 640 and 4 x 320), 24 at 176.4 kHz
// (1080 = 27 x 40), none at the rates 48 kHz is a whole multiple or fraction
// of (8, 16, 24, 96, 192 kHz) and at 32 kHz (1056 = 352 x 3).
int32_t ResampledSession::roundingFrames(double host_rate_hz) {
  const auto rate = static_cast<int64_t>(host_rate_hz);
  const int64_t delay = SourceSession::kLatencyFrames;
  int32_t pad = 0;
  while ((delay + pad) * rate % kSampleRate != 0) ++pad;
  return pad;
}

int32_t ResampledSession::periodFrames(double host_rate_hz) {
  if (host_rate_hz == 96000.0) return 1660;
  const auto rate = static_cast<int64_t>(host_rate_hz);
  return static_cast<int32_t>(rate / std::gcd(rate, static_cast<int64_t>(kSampleRate)));
}

// The FIFO holds the lead and what two engine chunks, two output chunks and
// four segments can add before the host takes its frames.
ResampledSession::ResampledSession(double host_rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs)
    : host_rate_hz_(host_rate_hz),
      period_frames_(periodFrames(host_rate_hz)),
      session_(blur, std::move(hrirs)),
      pair_(host_rate_hz),
      lead_(measureLead(pair_, host_rate_hz)),
      fifo_(lead_.lead_frames + 2 * hostFramesOfEngineChunk(host_rate_hz) + 2 * ResamplerPair::kHostChunkFrames +
                4 * kSegmentFrames,
            lead_.pending_frames),
      latency_frames_(static_cast<int32_t>(lead_.lead_frames + (SourceSession::kLatencyFrames + lead_.pad_frames) *
                                                                   static_cast<int64_t>(host_rate_hz) / kSampleRate)) {}

void ResampledSession::reset() {
  const DenormalGuard denormal_guard;
  // Every frame the pair holds has left it once it has taken as many frames
  // again as it ever holds (the lead, margin included), and the outputs
  // those shape once it has taken that again: twice the lead.
  int64_t flush = 2 * static_cast<int64_t>(lead_.lead_frames);
  flush += (period_frames_ - (fed_frames_ + flush) % period_frames_) % period_frames_;
  // The next host frame meets the 48 kHz grid where a new session's first
  // does; a new session's engine hears its first 48 kHz frame as many
  // frames ahead of it as the input resampler then held, and so the 48 kHz
  // session restarts at the frame out of it that lies as far ahead of the
  // next host frame: the frame whose number since construction is the
  // number of 48 kHz frames the host frames fed until then make.
  restart_at_ = (fed_frames_ + flush) * kSampleRate / static_cast<int64_t>(host_rate_hz_);
  const float zero[kSegmentFrames] = {};
  int64_t made = 0;
  const auto drop = [&made](const float*, const float*, int32_t n) { made += n; };
  const auto render = [this](const float* in, float* left, float* right, int32_t n) { renderEngine(in, left, right, n); };
  for (int64_t done = 0; done < flush; done += kSegmentFrames) {
    pair_.process(zero, static_cast<int32_t>(std::min<int64_t>(kSegmentFrames, flush - done)), render, drop);
  }
  fed_frames_ += flush;
  // The flush made as many frames as it took, some still to come: those are
  // dropped as they arrive; frames it made beyond that were the host's, and
  // are given back as silence.
  fifo_.silence(std::max<int64_t>(flush - made, 0));
  for (int64_t owed = made - flush; owed > 0; owed -= kSegmentFrames) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kSegmentFrames, owed));
    fifo_.push(zero, zero, n);
  }
}

void ResampledSession::renderEngine(const float* in, float* left, float* right, int32_t n) {
  int32_t silent = 0;
  if (restart_at_ >= 0) {
    // Up to the restart the frames are the flush's, heard by nobody.
    silent = static_cast<int32_t>(std::clamp<int64_t>(restart_at_ - engine_frames_, 0, n));
    std::fill_n(left, silent, 0.0f);
    std::fill_n(right, silent, 0.0f);
    if (silent < n) {
      session_.reset();
      restart_at_ = -1;
    }
  }
  session_.process(in + silent, left + silent, right + silent, n - silent);
  engine_frames_ += n;
}

void ResampledSession::process(const float* in, float* left, float* right, int32_t frames) {
  // The resamplers' filters decay into subnormals in silence as the engine's do.
  const DenormalGuard denormal_guard;
  for (int32_t done = 0; done < frames; done += kSegmentFrames) {
    const int32_t n = std::min(kSegmentFrames, frames - done);
    processSegment(in + done, left + done, right + done, n);
  }
}

void ResampledSession::processSegment(const float* in, float* left, float* right, int32_t frames) {
  // Sanitised before the resampler, not only in the engine: a NaN there would
  // ring in its history for good. The copy also lets the host hand the same
  // buffer for input and output.
  sanitizeInput(in, input_.get(), frames);
  fed_frames_ += frames;
  StereoFifo& fifo = fifo_;
  pair_.process(
      input_.get(), frames,
      [this](const float* engine_in, float* engine_left, float* engine_right, int32_t n) {
        renderEngine(engine_in, engine_left, engine_right, n);
      },
      [&fifo](const float* host_left, const float* host_right, int32_t n) { fifo.push(host_left, host_right, n); });
  fifo.pop(left, right, frames);
}

}  // namespace velto::session
