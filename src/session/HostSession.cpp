#include "session/HostSession.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "dsp/AudioBlock.h"

namespace velto::session {

bool HostSession::supportsRate(double rate_hz) {
  return rate_hz == 44100.0 || rate_hz == 48000.0 || rate_hz == 96000.0;
}

std::string HostSession::unsupportedRateText(double rate_hz) {
  // The rate exactly as refused, in the shortest text that reads back as
  // it: %g's six digits said "44100 Hz is not supported" for 44100.0000001.
  // Fixed notation, as rates are written, unless it needs more than 31 characters.
  char rate[32];
  auto written = std::to_chars(rate, rate + sizeof rate, rate_hz, std::chars_format::fixed);
  if (written.ec != std::errc()) written = std::to_chars(rate, rate + sizeof rate, rate_hz);
  return "sample rate " + std::string(rate, written.ptr) + " Hz is not supported";
}

// Each alternative is built in place: neither can move.
HostSession::Mode HostSession::makeMode(double rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs) {
  if (rate_hz == static_cast<double>(kSampleRate)) return Mode(std::in_place_type<SourceSession>, blur, std::move(hrirs));
  return Mode(std::in_place_type<ResampledSession>, rate_hz, blur, std::move(hrirs));
}

HostSession::HostSession(double rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs)
    : mode_(makeMode(rate_hz, blur, std::move(hrirs))) {}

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
  const int32_t engine_frames = std::visit([](const auto& session) { return session.engineRingOutFrames(); }, mode_);
  const double tail = std::ceil(engine_frames * rate_hz / kSampleRate);
  return latencyFrames() + static_cast<int32_t>(tail);
}

int64_t HostSession::shortfallFrames() const {
  if (const auto* resampled = std::get_if<ResampledSession>(&mode_)) return resampled->shortfallFrames();
  return 0;
}

}  // namespace velto::session
