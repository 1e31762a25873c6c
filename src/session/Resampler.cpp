/*
 * Builds libsoxr streams from one recipe and steps a planar one through caller-supplied buffers.
 * Creation either yields a working stream or throws, so the wrapper's destructor has exactly one
 * stream to free. History stays inside the stream between steps, so successive calls must carry
 * consecutive audio.
 */
#include "session/Resampler.h"

#include <soxr.h>

#include <stdexcept>
#include <string>

#include "session/ResamplerPair.h"

namespace velto::session {

soxr* makeHostResampler(double from_hz, double to_hz, unsigned channels, bool planar, double host_rate_hz) {
  const soxr_datatype_t format = planar ? SOXR_FLOAT32_S : SOXR_FLOAT32_I;
  const soxr_io_spec_t io = soxr_io_spec(format, format);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the host's audio thread does all the work.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  // Decided by the host rate, not by from_hz or to_hz: at 16 kHz the streams to and from 48 kHz
  // both get this recipe, at 44.1 kHz neither does.
  if (ResamplerPair::voiceRate(host_rate_hz)) {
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

Resampler::Resampler(double from_hz, double to_hz, int32_t channels, double host_rate_hz)
    : soxr_(makeHostResampler(from_hz, to_hz, static_cast<unsigned>(channels), true, host_rate_hz)) {}

Resampler::~Resampler() { soxr_delete(soxr_); }

int32_t Resampler::step(const float* const* in, int32_t n, int32_t* consumed, float* const* out, int32_t capacity) {
  size_t used = 0, made = 0;
  // Input can be left over once capacity is filled, so the caller must offer the frames past
  // *consumed again.
  soxr_process(soxr_, in, static_cast<size_t>(n), &used, const_cast<float**>(out), static_cast<size_t>(capacity), &made);
  *consumed = static_cast<int32_t>(used);
  return static_cast<int32_t>(made);
}

}  // namespace velto::session
