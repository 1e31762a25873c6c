/*
 * Fixes at construction which of two session types a talker runs in, by comparing the host's rate
 * with the engine's, and forwards calls to it through the variant. Interleaved audio passes
 * through planar scratch into process(), and the drain is silence sent down that same path, so
 * every frame reaches the session in one place. That place also records that audio ran, which is
 * what lets reset() skip an untouched session.
 */
#include "session/HostSession.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

#include "dsp/AudioBlock.h"

namespace velto::session {

bool HostSession::supportsRate(double rate_hz) { return isHostRate(rate_hz); }

std::string HostSession::unsupportedRateText(double rate_hz) {
  // The rate exactly as refused, in the shortest text that reads back as
  // it: %g's six digits said "44100 Hz is not supported" for 44100.0000001.
  // Fixed notation, as rates are written, unless it needs more than 31 characters.
  char rate[32];
  auto written = std::to_chars(rate, rate + sizeof rate, rate_hz, std::chars_format::fixed);
  // A huge rate such as 1e40 overflows the buffer in fixed notation; this second form may pick an
  // exponent and always fits. Neither call writes a terminator, so the text ends at written.ptr.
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
  // The spelled-out return type keeps the reference; a deduced one would yield a copy, and the
  // caller's changes would not reach the session.
  return std::visit([](auto& session) -> SourceSettings& { return session.settings(); }, mode_);
}

void HostSession::swapHrirs(std::shared_ptr<const HrirSet>& hrirs) {
  std::visit([&](auto& session) { session.swapHrirs(hrirs); }, mode_);
}

const std::shared_ptr<const HrirSet>& HostSession::hrirs() const {
  return std::visit([](const auto& session) -> const std::shared_ptr<const HrirSet>& { return session.hrirs(); }, mode_);
}

double HostSession::rateHz() const {
  return std::visit([](const auto& session) { return session.rateHz(); }, mode_);
}

// The sessions count frames in int32: a longer call goes in parts. Each
// session sets the denormal guard for its own calls.
void HostSession::process(const float* in, float* left, float* right, int64_t frames) {
  // 2^30 fits int32, so a uint32 host's longest call, 4294967295 frames, goes in four parts.
  constexpr int64_t kMaxPart = int64_t{1} << 30;
  if (frames > 0) heard_audio_ = true;
  for (int64_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min(frames - done, kMaxPart));
    // Input and outputs advance by the same offset, so with in aliasing left or right a finished
    // part never overwrites input still to be read.
    std::visit([&](auto& session) { session.process(in + done, left + done, right + done, n); }, mode_);
    done += n;
  }
}

void HostSession::processInterleaved(const float* in, float* out, int64_t frames) {
  for (int64_t done = 0; done < frames;) {
    // 5000 frames go as 2048, 2048 and 904, never more than left_ and right_ hold.
    const auto n = static_cast<int32_t>(std::min<int64_t>(frames - done, kInterleavedPassFrames));
    process(in + done, left_.data(), right_.data(), n);
    float* frame = out + 2 * static_cast<std::ptrdiff_t>(done);
    for (int32_t i = 0; i < n; ++i) {
      frame[2 * i] = left_[i];
      frame[2 * i + 1] = right_[i];
    }
    done += n;
  }
}

void HostSession::drainInterleaved(float* out) {
  static const float kSilence[kInterleavedPassFrames] = {};
  // Taken once, before silence runs; out must hold twice this many floats.
  const int32_t frames = ringOutFrames();
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, kInterleavedPassFrames);
    processInterleaved(kSilence, out + 2 * static_cast<std::ptrdiff_t>(done), n);
    done += n;
  }
}

void HostSession::reset() {
  if (!heard_audio_) return;
  std::visit([](auto& session) { session.reset(); }, mode_);
  heard_audio_ = false;
}

int32_t HostSession::latencyFrames() const {
  if (const auto* resampled = std::get_if<ResampledSession>(&mode_)) return resampled->latencyFrames();
  return SourceSession::kLatencyFrames;
}

int32_t HostSession::ringOutFrames() const {
  const double rate_hz = rateHz();
  const int32_t engine_frames = std::visit([](const auto& session) { return session.engineRingOutFrames(); }, mode_);
  // Rounded up so no partial host frame is lost: 481 engine frames at 44100 Hz are 441.9, hence
  // 442. The latency added below is already in host frames.
  const double tail = std::ceil(engine_frames * rate_hz / kSampleRate);
  return latencyFrames() + static_cast<int32_t>(tail);
}

int64_t HostSession::shortfallFrames() const {
  if (const auto* resampled = std::get_if<ResampledSession>(&mode_)) return resampled->shortfallFrames();
  return 0;
}

}  // namespace velto::session
