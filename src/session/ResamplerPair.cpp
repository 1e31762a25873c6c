/*
 * Owns the two libsoxr streams that carry mono host input to 48 kHz and stereo engine output back
 * to the host's rate. The step methods write into the pair's own chunk buffers, so a result must
 * be used before the next step in that direction overwrites it.
 */
#include "session/ResamplerPair.h"

#include <soxr.h>

#include <cmath>
#include <vector>

#include "dsp/AudioBlock.h"
#include "session/Resampler.h"

namespace velto::session {

bool ResamplerPair::voiceRate(double host_rate_hz) { return host_rate_hz < 44100.0; }

ResamplerPair::ResamplerPair(double host_rate_hz) : host_rate_hz_(host_rate_hz) {
  to_engine_ = makeHostResampler(host_rate_hz, kSampleRate, 1, false, host_rate_hz);
  try {
    to_host_ = makeHostResampler(kSampleRate, host_rate_hz, 2, true, host_rate_hz);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the first stream has to be freed here.
    soxr_delete(to_engine_);
    throw;
  }
}

ResamplerPair::~ResamplerPair() {
  soxr_delete(to_host_);
  soxr_delete(to_engine_);
}

ResamplerPair::Counts ResamplerPair::growBuffers(int32_t frames) {
  const std::vector<float> zeros(static_cast<size_t>(frames), 0.0f);
  // Room for the whole conversion plus one chunk, so that a single call can deliver it: 32768
  // frames at 8 kHz make 196608 at 48 kHz.
  const auto engine_frames = static_cast<size_t>(std::ceil(frames * kSampleRate / host_rate_hz_)) + kEngineChunkFrames;
  const std::vector<float> engine_silence(engine_frames, 0.0f);
  std::vector<float> engine(engine_frames);
  size_t used = 0, made = 0;
  soxr_process(to_engine_, zeros.data(), zeros.size(), &used, engine.data(), engine.size(), &made);
  // What the engine would make of it: silence.
  const auto host_frames = static_cast<size_t>(std::ceil(static_cast<double>(made) * host_rate_hz_ / kSampleRate)) +
                           kHostChunkFrames;
  std::vector<float> left(host_frames), right(host_frames);
  const float* in[2] = {engine_silence.data(), engine_silence.data()};
  float* out[2] = {left.data(), right.data()};
  size_t host_used = 0, host_made = 0;
  // Takes just the frames the first stream made, which never exceed engine_silence because both
  // buffers share one length.
  soxr_process(to_host_, in, made, &host_used, out, host_frames, &host_made);
  // Both counts are in host frames; measureLead adds them to its totals, since the streams keep
  // this silence in their history.
  return {static_cast<int64_t>(used), static_cast<int64_t>(host_made)};
}

int32_t ResamplerPair::stepToEngine(const float* in, int32_t n, int32_t* consumed) {
  size_t used = 0, made = 0;
  soxr_process(to_engine_, in, static_cast<size_t>(n), &used, engine_in_.get(), kEngineChunkFrames, &made);
  *consumed = static_cast<int32_t>(used);
  return static_cast<int32_t>(made);
}

int32_t ResamplerPair::stepToHost(const float* left, const float* right, int32_t n, int32_t* consumed) {
  const float* in[2] = {left, right};
  float* out[2] = {host_left_.get(), host_right_.get()};
  size_t used = 0, made = 0;
  soxr_process(to_host_, in, static_cast<size_t>(n), &used, out, kHostChunkFrames, &made);
  *consumed = static_cast<int32_t>(used);
  return static_cast<int32_t>(made);
}

}  // namespace velto::session
