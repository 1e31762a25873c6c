#include "conditioning/DirectEqualizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "conditioning/Biquad.h"

namespace velto {

namespace {

constexpr float kZoneHalfWidthDeg = 20.0f;  // front and rear: azimuth and elevation
constexpr float kPoleZoneStartDeg = 50.0f;  // below / above: |elevation| from here on
constexpr float kPoleZoneSpanDeg = 40.0f;

// Band widths: one-third octave, quarter octave, one octave. The front zone
// was tuned with the shorter spellings.
constexpr float kQThirdOctave = 4.318477f;
constexpr float kQQuarterOctave = 5.763566f;
constexpr float kQThirdOctaveFront = 4.31847f;
constexpr float kQQuarterOctaveFront = 5.76356f;
constexpr float kQOctaveFront = 1.41421f;
constexpr float kQShelf = 0.707f;

// Sum of the two distance terms, scaled to a weight in double precision.
float zoneWeight(float distance_sum) {
  return static_cast<float>(static_cast<double>(distance_sum) * 0.5 / kZoneHalfWidthDeg);
}

}  // namespace

void DirectEqualizer::reset() {
  for (Biquad* section : {&shelf_, &peak1_, &peak2_, &peak3_, &peak4_}) section->reset();
}

void DirectEqualizer::setDirection(float azimuth, float elevation) {
  // The same direction as the HRIR lookup hears: any finite azimuth wraps
  // into [0, 360); fmod is exact, so -10 becomes exactly 350. A negative
  // azimuth within half a float step of 0 rounds to 360, which the zones
  // treat as 0.
  if (!(azimuth >= 0.0f && azimuth <= 360.0f)) {
    double wrapped = std::fmod(static_cast<double>(azimuth), 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    azimuth = static_cast<float>(wrapped);
  }
  if (!(azimuth >= 0.0f && azimuth <= 360.0f)) return;
  if (!(elevation >= -90.0f && elevation <= 90.0f)) return;

  const float abs_el = std::fabs(elevation);
  const float el_term = std::fabs(abs_el - kZoneHalfWidthDeg);
  const float from_360 = std::fabs(azimuth - 360.0f);
  const float from_180 = std::fabs(azimuth - 180.0f);

  active_count_ = 0;
  if (abs_el <= kZoneHalfWidthDeg && (azimuth <= kZoneHalfWidthDeg || from_360 <= kZoneHalfWidthDeg)) {
    const float az_term =
        std::min(std::fabs(azimuth - kZoneHalfWidthDeg), std::fabs(from_360 - kZoneHalfWidthDeg));
    const float t = zoneWeight(az_term + el_term);
    peak1_.designPeak(4000.0f, 9.5f * t, kQThirdOctaveFront);
    peak2_.designPeak(6200.0f, -8.0f * t, kQOctaveFront);
    peak3_.designPeak(14000.0f, 6.5f * t, kQQuarterOctaveFront);
    activate(peak1_);
    activate(peak2_);
    activate(peak3_);
  } else if (abs_el < kZoneHalfWidthDeg && from_180 < kZoneHalfWidthDeg) {
    // Strict bounds: a source at exactly +-20 degrees elevation is never behind.
    const float t = zoneWeight(std::fabs(from_180 - kZoneHalfWidthDeg) + el_term);
    peak1_.designPeak(1000.0f, 7.5f * t, kQThirdOctave);
    peak2_.designPeak(9000.0f, -10.5f * t, kQQuarterOctave);
    peak3_.designPeak(11000.0f, 8.0f * t, kQQuarterOctave);
    peak4_.designPeak(16000.0f, -7.5f * t, kQQuarterOctave);
    activate(peak1_);
    activate(peak2_);
    activate(peak3_);
    activate(peak4_);
  } else if (elevation <= -kPoleZoneStartDeg) {
    const float u = std::fabs(std::fabs(elevation + 90.0f) - kPoleZoneSpanDeg) / kPoleZoneSpanDeg;
    peak1_.designPeak(4000.0f, -9.0f * u, kQThirdOctave);
    peak2_.designPeak(7000.0f, -9.0f * u, kQThirdOctave);
    shelf_.designHighShelf(9000.0f, -3.0f * u, kQShelf, kQShelf);
    activate(peak1_);
    activate(peak2_);
    activate(shelf_);
  } else if (elevation >= kPoleZoneStartDeg) {
    const float u = std::fabs(std::fabs(elevation - 90.0f) - kPoleZoneSpanDeg) / kPoleZoneSpanDeg;
    peak1_.designPeak(4000.0f, 9.0f * u, kQThirdOctave);
    peak2_.designPeak(8000.0f, 9.0f * u, kQThirdOctave);
    activate(peak1_);
    activate(peak2_);
  }
}

void DirectEqualizer::process(BlockIn in, BlockOut out) {
  if (in.data() != out.data()) std::memmove(out.data(), in.data(), out.size_bytes());
  BiquadCascade cascade;
  addSectionsTo(cascade);
  cascade.process(out);
}

void DirectEqualizer::addSectionsTo(BiquadCascade& cascade) {
  for (int32_t k = 0; k < active_count_; ++k) cascade.add(*active_sections_[static_cast<std::size_t>(k)]);
}

}  // namespace velto
