#include "conditioning/AirAbsorber.h"

#include <cstring>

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

AirAbsorber::AirAbsorber() { shelf_.designHighShelf(kInitialCornerHz, kInitialGainDb, kShelfQ, kShelfQ); }

void AirAbsorber::setDistance(float distance_m) {
  const double d = distance_m;
  if (!(d >= kMinDistanceM && d <= kMaxDistanceM)) return;
  // The same distance gives the same design. While the reverb sounds the
  // distance comes every block (SettingsHandOver), and the design's five
  // correctly rounded powers cost 7 us of a talker's 12 (a 100-talker
  // conference with the shared room, as measured): the shelf is designed
  // only when the distance moves.
  if (distance_m == designed_m_) return;
  designed_m_ = distance_m;

  const float slope = static_cast<float>(180.0 - 2.889 * d);
  const float corner_hz = (slope - 1.0f) * distance_m + kCornerAtZeroHz;
  const float gain_db = kGainPerMetreDb * distance_m;
  shelf_.designHighShelf(corner_hz, gain_db, kShelfQ, kShelfQ);
}

void AirAbsorber::reset() { shelf_.reset(); }

void AirAbsorber::process(BlockIn in, BlockOut out) {
  if (in.data() != out.data()) std::memmove(out.data(), in.data(), out.size_bytes());
  BiquadCascade cascade;
  addSectionsTo(cascade);
  cascade.process(out);
}

}  // namespace velto
