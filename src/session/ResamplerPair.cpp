#include "session/ResamplerPair.h"

#include <soxr.h>

#include <stdexcept>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/AudioBlock.h"

namespace velto::session {

namespace {

soxr* makeResampler(double from_hz, double to_hz, unsigned channels, soxr_datatype_t format, bool voice) {
  const soxr_io_spec_t io = soxr_io_spec(format, format);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the host's audio thread does all the work.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  if (voice) {
    quality.passband_end = 0.85;
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 8;
  }
  soxr_error_t error = nullptr;
  soxr* resampler = soxr_create(from_hz, to_hz, channels, &error, &io, &quality, &runtime);
  if (error != nullptr || resampler == nullptr) {
    soxr_delete(resampler);
    throw std::runtime_error(std::string("resampler: ") + (error != nullptr ? error : "not created"));
  }
  return resampler;
}

}  // namespace

bool ResamplerPair::voiceRate(double host_rate_hz) { return host_rate_hz < 44100.0; }

ResamplerPair::ResamplerPair(double host_rate_hz) : host_rate_hz_(host_rate_hz) {
  const bool voice = voiceRate(host_rate_hz);
  to_engine_ = makeResampler(host_rate_hz, kSampleRate, 1, SOXR_FLOAT32_I, voice);
  try {
    to_host_ = makeResampler(kSampleRate, host_rate_hz, 2, SOXR_FLOAT32_S, voice);
  } catch (...) {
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
  soxr_process(to_host_, in, made, &host_used, out, host_frames, &host_made);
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
