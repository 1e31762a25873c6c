#include "data/generators/SofaSet.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velto::data::generators {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSampleRateHz = 48000.0f;
constexpr float kSamePlace = 0.00001f;  // libmysofa's own tolerance for "at a measurement"

std::array<float, 3> unitVector(double azimuth_deg, double elevation_deg) {
  const double a = azimuth_deg * kPi / 180.0;
  const double e = elevation_deg * kPi / 180.0;
  return {static_cast<float>(std::cos(e) * std::cos(a)), static_cast<float>(std::cos(e) * std::sin(a)),
          static_cast<float>(std::sin(e))};
}

}  // namespace

SofaSet::SofaSet(const char* path) {
  int error = 0;
  easy_ = mysofa_open(path, kSampleRateHz, &length_, &error);
  if (easy_ == nullptr) throw std::runtime_error("cannot open SOFA file (libmysofa error " + std::to_string(error) + ")");
  const MYSOFA_HRTF& hrtf = *easy_->hrtf;
  for (unsigned i = 0; i < hrtf.DataDelay.elements; ++i) {
    if (hrtf.DataDelay.values[i] != 0.0f) {
      mysofa_close(easy_);
      throw std::runtime_error("SOFA set with separate delays");
    }
  }
  // mysofa_open leaves the source positions Cartesian.
  for (unsigned m = 0; m < hrtf.M; ++m) {
    const float* p = hrtf.SourcePosition.values + m * hrtf.C;
    const double azimuth = std::atan2(p[1], p[0]) * 180.0 / kPi;
    azimuth_deg_.push_back(azimuth < 0.0 ? azimuth + 360.0 : azimuth);
    elevation_deg_.push_back(std::atan2(p[2], std::hypot(p[0], p[1])) * 180.0 / kPi);
  }
}

SofaSet::~SofaSet() { mysofa_close(easy_); }

const float* SofaSet::left(int m) const { return easy_->hrtf->DataIR.values + m * easy_->hrtf->R * length_; }
const float* SofaSet::right(int m) const { return left(m) + length_; }

std::vector<SofaSet::Neighbour> SofaSet::neighbours(double azimuth_deg, double elevation_deg) const {
  const MYSOFA_HRTF& hrtf = *easy_->hrtf;
  // mysofa_lookup moves the point onto the measured radius; the distances
  // below are taken from there, as libmysofa's interpolation takes them.
  std::array<float, 3> c = unitVector(azimuth_deg, elevation_deg);
  const int nearest = mysofa_lookup(easy_->lookup, c.data());
  if (nearest < 0) throw std::runtime_error("libmysofa found no measurement near a direction");
  const int* around = mysofa_neighborhood(easy_->neighborhood, nearest);
  auto distance = [&](int m) {
    const float* p = hrtf.SourcePosition.values + m * hrtf.C;
    return std::sqrt((c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) + (c[2] - p[2]) * (c[2] - p[2]));
  };
  const float d = distance(nearest);
  if (std::fabs(d) < kSamePlace) return {{nearest, 1.0}};
  std::vector<Neighbour> out{{nearest, 1.0 / d}};
  for (int axis = 0; axis < 3; ++axis) {
    const int a = around[2 * axis], b = around[2 * axis + 1];
    int chosen = a >= 0 ? a : b;
    if (a >= 0 && b >= 0) {
      // A direction midway between the two takes neither.
      const float da = distance(a), db = distance(b);
      chosen = std::fabs(da - db) < kSamePlace ? -1 : (da < db ? a : b);
    }
    if (chosen >= 0) out.push_back({chosen, 1.0 / distance(chosen)});
  }
  double sum = 0.0;
  for (const Neighbour& n : out) sum += n.weight;
  for (Neighbour& n : out) n.weight /= sum;
  return out;
}

void SofaSet::interpolatedPair(double azimuth_deg, double elevation_deg, std::vector<float>& left,
                               std::vector<float>& right) const {
  const std::array<float, 3> c = unitVector(azimuth_deg, elevation_deg);
  left.assign(length_, 0.0f);
  right.assign(length_, 0.0f);
  float delay_left = 0.0f, delay_right = 0.0f;
  mysofa_getfilter_float(easy_, c[0], c[1], c[2], left.data(), right.data(), &delay_left, &delay_right);
}

}  // namespace velto::data::generators
