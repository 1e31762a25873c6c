#pragma once

#include <cstdint>

struct soxr;

namespace velto::session {

// libsoxr as the host half builds it for a host rate: HQ, one thread, and at
// the voice rates 256-point transforms and a pass band ending at 0.85 of the
// voice rate's Nyquist frequency (ResamplerPair::voiceRate). channels of
// planar float samples. Throws std::runtime_error with the resampler's
// message.
soxr* makeHostResampler(double from_hz, double to_hz, unsigned channels, bool planar, double host_rate_hz);

// One streaming resampler of planar float channels.
class Resampler {
 public:
  // host_rate_hz picks the recipe (makeHostResampler). Throws
  // std::runtime_error, std::bad_alloc.
  Resampler(double from_hz, double to_hz, int32_t channels, double host_rate_hz);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Takes up to n frames of each channel (how many in *consumed) and writes
  // up to capacity frames of each; returns the frames made. Allocates
  // nothing once libsoxr's buffers have grown to the call sizes used.
  int32_t step(const float* const* in, int32_t n, int32_t* consumed, float* const* out, int32_t capacity);

 private:
  soxr* soxr_ = nullptr;
};

}  // namespace velto::session
