#include "conditioning/AirAbsorber.h"

#include <cstring>
#include <new>

#include "conditioning/Biquad.h"

namespace velto {

namespace {

constexpr double kMinDistanceM = 0.1;
constexpr double kMaxDistanceM = 50.0;
constexpr float kCornerAtZeroHz = 10000.0f;  // corner frequency f(d) = 10000 + 179 d - 2.889 d^2 Hz
constexpr float kGainPerMetreDb = -0.5f;
constexpr float kShelfQ = 0.707f;

// The 1 m design: corner f(1) and a -0.5 dB shelf.
constexpr float kInitialCornerHz = 10176.111f;
constexpr float kInitialGainDb = -0.5f;

}  // namespace

AirAbsorber::AirAbsorber() : filter_(new (std::nothrow) Biquad) {
  if (filter_) filter_->designHighShelf(kInitialCornerHz, kInitialGainDb, kShelfQ, kShelfQ);
}

AirAbsorber::~AirAbsorber() { filter_.reset(); }

void AirAbsorber::setDistance(float distance_m) {
  if (!filter_) return;
  const double d = distance_m;
  if (!(d >= kMinDistanceM && d <= kMaxDistanceM)) return;

  const float slope = static_cast<float>(180.0 - 2.889 * d);
  const float corner_hz = (slope - 1.0f) * distance_m + kCornerAtZeroHz;
  const float gain_db = kGainPerMetreDb * distance_m;
  filter_->designHighShelf(corner_hz, gain_db, kShelfQ, kShelfQ);
}

void AirAbsorber::reset() {
  if (filter_) filter_->reset();
}

void AirAbsorber::process(const float* in, float* out, int32_t count) {
  if (!filter_ || in == nullptr || out == nullptr || count <= 0) return;
  if (in != out) std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(float));
  Biquad* const sections[] = {filter_.get()};
  Biquad::processCascade(sections, 1, out, count);
}

}  // namespace velto
