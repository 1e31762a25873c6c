#include "session/HostSession.h"

#include <cmath>

#include "dsp/AudioBlock.h"

namespace velto::session {

bool HostSession::supportsRate(double rate_hz) { return isHostRate(rate_hz); }

// Each alternative is built in place: neither can move.
HostSession::Mode HostSession::makeMode(double rate_hz, BlurStage blur) {
  if (rate_hz == static_cast<double>(kSampleRate)) return Mode(std::in_place_type<SourceSession>, blur);
  return Mode(std::in_place_type<ResampledSession>, rate_hz, blur);
}

HostSession::HostSession(double rate_hz, BlurStage blur) : mode_(makeMode(rate_hz, blur)) {}

SourceSettings& HostSession::settings() {
  return std::visit([](auto& session) -> SourceSettings& { return session.settings(); }, mode_);
}

void HostSession::process(const float* in, float* left, float* right, int32_t frames) {
  std::visit([&](auto& session) { session.process(in, left, right, frames); }, mode_);
}

void HostSession::reset() {
  std::visit([](auto& session) { session.reset(); }, mode_);
}

int32_t HostSession::latencyFrames() const {
  if (const auto* resampled = std::get_if<ResampledSession>(&mode_)) return resampled->latencyFrames();
  return SourceSession::kLatencyFrames;
}

int32_t HostSession::ringOutFrames() const {
  const double rate_hz = std::visit([](const auto& session) { return session.rateHz(); }, mode_);
  const double tail = std::ceil(SpatialAudioProcessor::kRingOutFrames * rate_hz / kSampleRate);
  return latencyFrames() + static_cast<int32_t>(tail);
}

int64_t HostSession::shortfallFrames() const {
  if (const auto* resampled = std::get_if<ResampledSession>(&mode_)) return resampled->shortfallFrames();
  return 0;
}

}  // namespace velto::session
