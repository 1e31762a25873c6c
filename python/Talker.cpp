#include "Talker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "dsp/DenormalGuard.h"
#include "velto/spatial_audio_extension.h"

namespace velto::python {

namespace {

double supportedRate(double rate_hz) {
  if (!session::HostSession::supportsRate(rate_hz)) {
    throw std::invalid_argument(session::HostSession::unsupportedRateText(rate_hz) + "; resample the signal to " +
                                session::HostSession::kSupportedRatesText);
  }
  return rate_hz;
}

}  // namespace

Talker::Talker(double rate_hz, session::BlurStage blur) : rate_hz_(supportedRate(rate_hz)), session_(rate_hz, blur) {}

int32_t Talker::directDelayFrames() const {
  return static_cast<int32_t>(std::lround(VELTO_DIRECT_LATENCY_FRAMES * rate_hz_ / VELTO_SAMPLE_RATE));
}

void Talker::process(const float* in, float* out, int64_t frames) {
  const DenormalGuard denormal_guard;
  for (int64_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(frames - done, kPassFrames));
    session_.process(in != nullptr ? in + done : silence_.data(), left_.data(), right_.data(), n);
    if (out != nullptr) {
      float* frame = out + 2 * done;
      for (int32_t i = 0; i < n; ++i) {
        frame[2 * i] = left_[i];
        frame[2 * i + 1] = right_[i];
      }
    }
    done += n;
  }
}

}  // namespace velto::python
