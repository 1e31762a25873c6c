/*
 * Colours a mono block according to its source direction. setDirection picks at most one of four
 * zones, redesigns that zone's sections and lists them in active_sections_; process runs the list
 * over each block until another valid direction replaces it. Outside the zones the list is empty,
 * and the block is merely copied unless an air absorber adds its shelf.
 */
#include "conditioning/DirectEqualizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "conditioning/AirAbsorber.h"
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

// The rear zone sets this size: it is the one that uses four peaks.
constexpr int32_t kMaxActiveSections = 4;
static_assert(kMaxActiveSections + 1 <= Biquad::kMaxCascade, "room for the air absorber's shelf");

// Sum of the two distance terms, scaled to a weight in double precision.
float zoneWeight(float distance_sum) {
  // The sum runs from 0 to 40 degrees inside a zone, giving 0 to 1. Straight ahead is 20 + 20, so
  // 1; azimuth 20 at elevation 0 is 0 + 20, so 0.5; only the corners reach 0.
  return static_cast<float>(static_cast<double>(distance_sum) * 0.5 / kZoneHalfWidthDeg);
}

}  // namespace

struct DirectEqualizer::Impl {
  std::unique_ptr<Biquad> shelf_;
  std::unique_ptr<Biquad> peak1_;
  std::unique_ptr<Biquad> peak2_;
  std::unique_ptr<Biquad> peak3_;
  std::unique_ptr<Biquad> peak4_;
  // Non-owning: the sections above, in application order.
  std::array<Biquad*, kMaxActiveSections> active_sections_{};
  // Entries at or past this count may be left over from an earlier zone and are not run.
  int32_t active_count_ = 0;

  // No bounds check: setDirection zeroes the count first and then adds at most four sections.
  void activate(Biquad* section) { active_sections_[active_count_++] = section; }
};

DirectEqualizer::DirectEqualizer() : impl_(new (std::nothrow) Impl) {
  if (!impl_) return;
  impl_->shelf_.reset(new (std::nothrow) Biquad);
  impl_->peak1_.reset(new (std::nothrow) Biquad);
  impl_->peak2_.reset(new (std::nothrow) Biquad);
  impl_->peak3_.reset(new (std::nothrow) Biquad);
  impl_->peak4_.reset(new (std::nothrow) Biquad);
}

bool DirectEqualizer::complete() const {
  return impl_ && impl_->shelf_ && impl_->peak1_ && impl_->peak2_ && impl_->peak3_ && impl_->peak4_;
}

DirectEqualizer::~DirectEqualizer() {
  if (!impl_) return;
  impl_->active_count_ = 0;
  impl_->shelf_.reset();
  impl_->peak1_.reset();
  impl_->peak2_.reset();
  impl_->peak3_.reset();
  impl_->peak4_.reset();
  impl_.reset();
}

void DirectEqualizer::reset() {
  if (!impl_) return;
  // Goes through the owned sections, not the active list, because an idle one would otherwise
  // bring its old history back when its zone is next entered.
  for (Biquad* section : {impl_->shelf_.get(), impl_->peak1_.get(), impl_->peak2_.get(), impl_->peak3_.get(),
                          impl_->peak4_.get()}) {
    if (section != nullptr) section->reset();
  }
}

void DirectEqualizer::setDirection(float azimuth, float elevation) {
  if (!impl_) return;
  Impl& s = *impl_;
  // With a section missing the list is never filled, so process has no null entry to run.
  if (!s.shelf_ || !s.peak1_ || !s.peak2_ || !s.peak3_ || !s.peak4_) return;
  // The same direction as the HRIR lookup hears: any finite azimuth wraps
  // into [0, 360); fmod is exact, so -10 becomes exactly 350. A negative
  // azimuth within half a float step of 0 rounds to 360, which the zones
  // treat as 0.
  if (!(azimuth >= 0.0f && azimuth <= 360.0f)) {
    double wrapped = std::fmod(static_cast<double>(azimuth), 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    azimuth = static_cast<float>(wrapped);
  }
  // The negated form also catches NaN, which is what fmod yields for an infinite azimuth. Both
  // range checks come before the list is emptied, so a rejected direction changes nothing.
  if (!(azimuth >= 0.0f && azimuth <= 360.0f)) return;
  if (!(elevation >= -90.0f && elevation <= 90.0f)) return;

  const float abs_el = std::fabs(elevation);
  // Largest, 20, at elevation 0 and falling to 0 at 20 degrees up or down; used by the front and
  // rear zones alone.
  const float el_term = std::fabs(abs_el - kZoneHalfWidthDeg);
  const float from_360 = std::fabs(azimuth - 360.0f);
  const float from_180 = std::fabs(azimuth - 180.0f);

  // From here the list is rebuilt; a direction that matches no branch leaves it empty.
  s.active_count_ = 0;
  if (abs_el <= kZoneHalfWidthDeg && (azimuth <= kZoneHalfWidthDeg || from_360 <= kZoneHalfWidthDeg)) {
    // The minimum picks the side of 0 the source is on: azimuth 350 gives min(330, 10) = 10, the
    // same as azimuth 10.
    const float az_term =
        std::min(std::fabs(azimuth - kZoneHalfWidthDeg), std::fabs(from_360 - kZoneHalfWidthDeg));
    const float t = zoneWeight(az_term + el_term);
    s.peak1_->designPeak(4000.0f, 9.5f * t, kQThirdOctaveFront);
    s.peak2_->designPeak(6200.0f, -8.0f * t, kQOctaveFront);
    s.peak3_->designPeak(14000.0f, 6.5f * t, kQQuarterOctaveFront);
    s.activate(s.peak1_.get());
    s.activate(s.peak2_.get());
    s.activate(s.peak3_.get());
  } else if (abs_el < kZoneHalfWidthDeg && from_180 < kZoneHalfWidthDeg) {
    // Strict bounds: a source at exactly +-20 degrees elevation is never behind.
    const float t = zoneWeight(std::fabs(from_180 - kZoneHalfWidthDeg) + el_term);
    // Directly behind, t is 1 and the gains apply in full; at azimuth 170, elevation 0, t is 0.75
    // and this peak gets 5.625 dB.
    s.peak1_->designPeak(1000.0f, 7.5f * t, kQThirdOctave);
    s.peak2_->designPeak(9000.0f, -10.5f * t, kQQuarterOctave);
    s.peak3_->designPeak(11000.0f, 8.0f * t, kQQuarterOctave);
    s.peak4_->designPeak(16000.0f, -7.5f * t, kQQuarterOctave);
    s.activate(s.peak1_.get());
    s.activate(s.peak2_.get());
    s.activate(s.peak3_.get());
    s.activate(s.peak4_.get());
  } else if (elevation <= -kPoleZoneStartDeg) {
    // u rises from 0 at -50 degrees to 1 at -90, whatever the azimuth. At -70 it is |20 - 40| / 40
    // = 0.5, so the peaks get -4.5 dB and the shelf -1.5 dB.
    const float u = std::fabs(std::fabs(elevation + 90.0f) - kPoleZoneSpanDeg) / kPoleZoneSpanDeg;
    s.peak1_->designPeak(4000.0f, -9.0f * u, kQThirdOctave);
    s.peak2_->designPeak(7000.0f, -9.0f * u, kQThirdOctave);
    s.shelf_->designHighShelf(9000.0f, -3.0f * u, kQShelf, kQShelf);
    s.activate(s.peak1_.get());
    s.activate(s.peak2_.get());
    s.activate(s.shelf_.get());
  } else if (elevation >= kPoleZoneStartDeg) {
    // The mirror image for sources above: 0 at 50 degrees, 0.5 at 70, 1 at 90.
    const float u = std::fabs(std::fabs(elevation - 90.0f) - kPoleZoneSpanDeg) / kPoleZoneSpanDeg;
    s.peak1_->designPeak(4000.0f, 9.0f * u, kQThirdOctave);
    s.peak2_->designPeak(8000.0f, 9.0f * u, kQThirdOctave);
    s.activate(s.peak1_.get());
    s.activate(s.peak2_.get());
  }
}

void DirectEqualizer::process(const float* in, float* out, int32_t count, AirAbsorber* air) {
  if (!impl_ || in == nullptr || out == nullptr || count <= 0) return;
  // The cascade filters in place, so the input moves to out first; memmove also allows the two to
  // overlap partly.
  if (in != out) std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(float));

  Biquad* const shelf = air != nullptr ? air->shelf() : nullptr;
  if (shelf == nullptr) {
    Biquad::processCascade(impl_->active_sections_.data(), impl_->active_count_, out, count);
    return;
  }
  // The absorber's shelf takes slot 0 and so runs first, even when no zone is active. With the
  // rear zone's four peaks the cascade reaches five, the most processCascade handles; it returns
  // without filtering for a larger count.
  std::array<Biquad*, kMaxActiveSections + 1> sections{shelf};
  std::copy_n(impl_->active_sections_.begin(), impl_->active_count_, sections.begin() + 1);
  Biquad::processCascade(sections.data(), impl_->active_count_ + 1, out, count);
}

}  // namespace velto
