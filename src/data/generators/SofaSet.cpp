/*
 * Reads a SOFA file through libmysofa and answers which measurements, with what weights, stand for
 * a given direction. The constructor validates the file, turns its source positions into
 * double-precision angles and radii, resamples the responses to 48 kHz and then tabulates up to
 * six neighbours per measurement. Lookups use those tables: the nearest measurement is found by a
 * full scan, and its stored neighbours are weighted by distance. The loaded libmysofa data stays
 * alive with the object, because the file-rate accessors point into it.
 */
#include "data/generators/SofaSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "data/generators/BandLimitedResampler.h"
#include "data/generators/PortableMath.h"

namespace velto::data::generators {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSampleRateHz = 48000;
constexpr double kSamePlace = 0.00001;  // libmysofa's own tolerance for "at a measurement"

// The x axis points to azimuth 0, y to azimuth 90 and z upwards, so azimuth 90, elevation 0,
// radius 2 gives (0, 2, 0).
std::array<double, 3> cartesian(double azimuth_deg, double elevation_deg, double radius) {
  const double c = cosDeg(elevation_deg);
  return {radius * c * cosDeg(azimuth_deg), radius * c * sinDeg(azimuth_deg), radius * sinDeg(elevation_deg)};
}

// Frees what mysofa_load returned until the set owns it.
struct LoadedHrtf {
  MYSOFA_HRTF* hrtf;
  ~LoadedHrtf() {
    if (hrtf != nullptr) mysofa_free(hrtf);
  }
};

}  // namespace

SofaSet::SofaSet(const char* path) {
  int error = 0;
  // Loaded, not opened: mysofa_open would also resample (at 48 kHz) and
  // scale the responses, in its own float arithmetic.
  LoadedHrtf loaded{mysofa_load(path, &error)};
  if (loaded.hrtf == nullptr || error != MYSOFA_OK)
    throw std::runtime_error("cannot read SOFA file (libmysofa error " + std::to_string(error) + ")");
  MYSOFA_HRTF& hrtf = *loaded.hrtf;
  if (const int checked = mysofa_check(&hrtf); checked != MYSOFA_OK)
    throw std::runtime_error("not a usable SOFA set (libmysofa error " + std::to_string(checked) + ")");
  // Only the responses are carried over, so a delay stored beside them would be lost.
  for (unsigned i = 0; i < hrtf.DataDelay.elements; ++i)
    if (hrtf.DataDelay.values[i] != 0.0f) throw std::runtime_error("SOFA set with separate delays");
  // The resampling loop below walks M * 2 rows of N samples, which matches the file's layout only
  // when R is 2.
  if (hrtf.R != 2) throw std::runtime_error("SOFA set without two receivers");
  const double rate = hrtf.DataSamplingRate.values[0];
  // Written as a negated range so that NaN is rejected too; the bounds also keep the cast to
  // int32_t valid.
  if (!(rate >= 1.0 && rate <= 1e6) || rate != std::floor(rate))
    throw std::runtime_error("SOFA set at a sampling rate of no whole number of hertz");
  file_rate_hz_ = static_cast<int32_t>(rate);

  // The directions as the file states them (mysofa_check leaves them
  // spherical); the search below works from these alone.
  char type_key[] = "Type";
  const char* type = mysofa_getAttribute(hrtf.SourcePosition.attributes, type_key);
  // A missing type, or one other than "spherical", is read as Cartesian.
  const bool spherical = type != nullptr && std::string(type) == "spherical";
  for (unsigned m = 0; m < hrtf.M; ++m) {
    const float* p = hrtf.SourcePosition.values + m * hrtf.C;
    double azimuth, elevation, radius;
    if (spherical) {
      azimuth = p[0], elevation = p[1], radius = p[2];
    } else {
      azimuth = std::atan2(p[1], p[0]) * 180.0 / kPi;
      elevation = std::atan2(p[2], std::hypot(p[0], p[1])) * 180.0 / kPi;
      radius = std::sqrt(static_cast<double>(p[0]) * p[0] + static_cast<double>(p[1]) * p[1] +
                         static_cast<double>(p[2]) * p[2]);
    }
    // fmod keeps the sign, so -390 becomes -30 here and 330 on the next line.
    azimuth = std::fmod(azimuth, 360.0);
    azimuth_deg_.push_back(azimuth < 0.0 ? azimuth + 360.0 : azimuth);
    elevation_deg_.push_back(elevation);
    radius_m_.push_back(radius);
  }

  const BandLimitedResampler resampler(file_rate_hz_, kSampleRateHz);
  length_ = resampler.outputLength(static_cast<int32_t>(hrtf.N));
  responses_.resize(static_cast<std::size_t>(hrtf.M) * 2 * length_);
  // Row i belongs to measurement i / 2 and receiver i % 2, in the file as in responses_: row 5 is
  // the second receiver of measurement 2.
  for (unsigned i = 0; i < hrtf.M * 2; ++i) {
    const std::vector<double> r = resampler.resample(hrtf.DataIR.values + i * hrtf.N, static_cast<int32_t>(hrtf.N));
    std::transform(r.begin(), r.end(), responses_.begin() + static_cast<std::ptrdiff_t>(i) * length_,
                   [](double v) { return static_cast<float>(v); });
  }

  const auto [nearest_radius, farthest_radius] = std::minmax_element(radius_m_.begin(), radius_m_.end());
  nearest_radius_m_ = *nearest_radius;
  farthest_radius_m_ = *farthest_radius;
  for (int m = 0; m < measurements(); ++m)
    position_m_.push_back(cartesian(azimuth_deg_[m], elevation_deg_[m], radius_m_[m]));
  // This needs its own loop: neighbourhood searches through nearest, which reads all the positions
  // and both radius limits.
  for (int m = 0; m < measurements(); ++m) around_.push_back(neighbourhood(m));
  // Ownership moves only after the last step that can throw, since a constructor that throws never
  // runs the destructor; clearing the guard's pointer then prevents a double free.
  hrtf_ = loaded.hrtf;
  loaded.hrtf = nullptr;
}

SofaSet::~SofaSet() { mysofa_free(hrtf_); }

int SofaSet::fileLength() const { return static_cast<int>(hrtf_->N); }

// Points at fileLength() samples at the file's own rate, valid while the set lives. With N = 256,
// measurement 3 starts at 3 * 2 * 256 = 1536.
const float* SofaSet::fileLeft(int m) const {
  return hrtf_->DataIR.values + static_cast<std::size_t>(m) * hrtf_->R * hrtf_->N;
}

// Compares squared straight-line distances; on a tie the lowest index wins. Clamping the radius
// means that a set measured at one radius is searched by direction alone.
int SofaSet::nearest(double azimuth_deg, double elevation_deg, double radius_m) const {
  const std::array<double, 3> q =
      cartesian(azimuth_deg, elevation_deg, std::clamp(radius_m, nearest_radius_m_, farthest_radius_m_));
  int best = 0;
  double best_squared = std::numeric_limits<double>::infinity();
  for (int m = 0; m < measurements(); ++m) {
    const std::array<double, 3>& p = position_m_[m];
    const double squared = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
    if (squared < best_squared) best = m, best_squared = squared;
  }
  return best;
}

// Walks away from measurement m along each axis until nearest reports another one. Entries 0 and 1
// hold the neighbours at rising and falling azimuth, 2 and 3 those of elevation, 4 and 5 those of
// radius; -1 means none was found. On a ring spaced 5 degrees apart, the next measurement is met
// by the 3 degree step at the latest.
std::array<int, 6> SofaSet::neighbourhood(int m) const {
  // libmysofa's steps (mysofa_neighborhood_init with its default steps of
  // 0.5 degree and 1 cm), taken as multiples so that no sum drifts.
  constexpr double kAngleStepDeg = 0.5, kRadiusStepM = 0.01;
  constexpr int kAngleSteps = 90;  // to 45 degrees
  auto spans = [](const std::vector<double>& v) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return *high > *low;
  };
  // An axis on which the measurements share one value is not searched, and its two entries stay
  // -1.
  const bool along[3] = {spans(azimuth_deg_), spans(elevation_deg_), spans(radius_m_)};
  const double azimuth = azimuth_deg_[m], elevation = elevation_deg_[m], radius = radius_m_[m];
  std::array<int, 6> around;
  around.fill(-1);
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1.0 : -1.0;
    for (int k = 1; along[0] && k <= kAngleSteps && around[side] < 0; ++k)
      if (const int found = nearest(azimuth + sign * k * kAngleStepDeg, elevation, radius); found != m)
        around[side] = found;
    for (int k = 1; along[1] && k <= kAngleSteps && around[2 + side] < 0; ++k)
      if (const int found = nearest(azimuth, elevation + sign * k * kAngleStepDeg, radius); found != m)
        around[2 + side] = found;
    // libmysofa steps on while the stepped radius lies within a step of the
    // measured ones (checked after each step).
    for (int k = 1; along[2] && around[4 + side] < 0; ++k) {
      const double stepped = radius + sign * k * kRadiusStepM;
      if (const int found = nearest(azimuth, elevation, stepped); found != m) around[4 + side] = found;
      // The only exit when no neighbour turns up; past the limits nearest clamps the radius and
      // would repeat the same answer. From a farthest radius of 1 m the outward walk ends at 1.02
      // m.
      if (side == 0 ? stepped > farthest_radius_m_ + kRadiusStepM : stepped < nearest_radius_m_ - kRadiusStepM) break;
    }
  }
  return around;
}

// Returns the nearest measurement first, then at most one per axis, with weights of inverse
// distance scaled to sum to 1. Distances of 0.1 and 0.3 give 10 and 3.33, hence 0.75 and 0.25.
std::vector<SofaSet::Neighbour> SofaSet::neighbours(double azimuth_deg, double elevation_deg) const {
  // libmysofa's interpolation looks at radius 1 m brought onto the measured
  // radii; the distances below are taken from there too.
  const double radius = std::clamp(1.0, nearest_radius_m_, farthest_radius_m_);
  const std::array<double, 3> c = cartesian(azimuth_deg, elevation_deg, radius);
  const int nearest_m = nearest(azimuth_deg, elevation_deg, radius);
  const std::array<int, 6>& around = around_[nearest_m];
  auto distance = [&](int m) {
    const std::array<double, 3>& p = position_m_[m];
    return std::sqrt((c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) + (c[2] - p[2]) * (c[2] - p[2]));
  };
  const double d = distance(nearest_m);
  // A direction on a measurement takes it alone, which also avoids dividing by a distance near
  // zero.
  if (d < kSamePlace) return {{nearest_m, 1.0}};
  std::vector<Neighbour> out{{nearest_m, 1.0 / d}};
  for (int axis = 0; axis < 3; ++axis) {
    const int a = around[2 * axis], b = around[2 * axis + 1];
    int chosen = a >= 0 ? a : b;
    if (a >= 0 && b >= 0) {
      // A direction midway between the two takes neither.
      const double da = distance(a), db = distance(b);
      chosen = std::fabs(da - db) < kSamePlace ? -1 : (da < db ? a : b);
    }
    // No chosen neighbour is closer than the nearest measurement, so this distance is at least
    // kSamePlace.
    if (chosen >= 0) out.push_back({chosen, 1.0 / distance(chosen)});
  }
  double sum = 0.0;
  for (const Neighbour& n : out) sum += n.weight;
  for (Neighbour& n : out) n.weight /= sum;
  return out;
}

}  // namespace velto::data::generators
