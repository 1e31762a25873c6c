/*
 * Renders mono samples into two interleaved ears through a host session, with scratch buffers
 * taking the place of a null input or output.
 */
#include "Talker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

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

// rate_hz_ is declared before session_, so supportedRate() throws before a session is built at a
// refused rate.
Talker::Talker(double rate_hz, session::BlurStage blur) : rate_hz_(supportedRate(rate_hz)), session_(rate_hz, blur) {}

int32_t Talker::directDelayFrames() const {
  return static_cast<int32_t>(std::lround(VELTO_DIRECT_LATENCY_FRAMES * rate_hz_ / VELTO_SAMPLE_RATE));
}

void Talker::process(const float* in, float* out, int64_t frames) {
  if (in != nullptr && out != nullptr) return session_.processInterleaved(in, out, frames);
  // Silence in, or the output dropped: a pass at a time through the scratch.
  for (int64_t done = 0; done < frames;) {
    // The cap keeps n within the scratch, which is reused from its start each pass: 20000 frames
    // run as 8192, 8192 and 3616.
    const int64_t n = std::min<int64_t>(frames - done, kPassFrames);
    session_.processInterleaved(in != nullptr ? in + done : silence_.data(),
                                out != nullptr ? out + 2 * done : dropped_.data(), n);
    done += n;
  }
}

}  // namespace velto::python
