/*
 * Creates the pair's two soxr streams and makes one output call at a time on either of them; the
 * header's loops repeat these calls until a stream is drained. Each step overwrites the buffers
 * its previous call filled, so a chunk has to be used up before the next call.
 */
#include "session/ResamplerPair.h"

#include <soxr.h>

#include <stdexcept>
#include <string>

#include "dsp/AudioBlock.h"

namespace velto::session {

namespace {

soxr* makeResampler(double from_hz, double to_hz, unsigned channels, soxr_datatype_t format) {
  const soxr_io_spec_t io = soxr_io_spec(format, format);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the host's audio thread does all the work.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr* resampler = soxr_create(from_hz, to_hz, channels, &error, &io, &quality, &runtime);
  if (error != nullptr || resampler == nullptr) {
    soxr_delete(resampler);
    throw std::runtime_error(std::string("resampler: ") + (error != nullptr ? error : "not created"));
  }
  return resampler;
}

}  // namespace

ResamplerPair::ResamplerPair(double host_rate_hz) {
  // A single channel needs no split format. The stereo stream below is split, which is why
  // stepToHost passes arrays of channel pointers.
  to_engine_ = makeResampler(host_rate_hz, kSampleRate, 1, SOXR_FLOAT32_I);
  try {
    to_host_ = makeResampler(kSampleRate, host_rate_hz, 2, SOXR_FLOAT32_S);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the first stream is released
    // here.
    soxr_delete(to_engine_);
    throw;
  }
}

ResamplerPair::~ResamplerPair() {
  soxr_delete(to_host_);
  soxr_delete(to_engine_);
}

int32_t ResamplerPair::stepToEngine(const float* in, int32_t n, int32_t* consumed) {
  size_t used = 0, made = 0;
  // With n of 0 the call still hands out frames held back; only a null input would end the stream.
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
