#include "data/generators/SofaSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "data/generators/BandLimitedResampler.h"
#include "data/generators/PortableMath.h"

namespace velto::data::generators {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSampleRateHz = 48000;
constexpr double kSamePlace = 0.00001;  // libmysofa's own tolerance for "at a measurement"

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
  for (unsigned i = 0; i < hrtf.DataDelay.elements; ++i)
    if (hrtf.DataDelay.values[i] != 0.0f) throw std::runtime_error("SOFA set with separate delays");
  if (hrtf.R != 2) throw std::runtime_error("SOFA set without two receivers");
  const double rate = hrtf.DataSamplingRate.values[0];
  if (!(rate >= 1.0 && rate <= 1e6) || rate != std::floor(rate))
    throw std::runtime_error("SOFA set at a sampling rate of no whole number of hertz");
  file_rate_hz_ = static_cast<int32_t>(rate);

  // The directions as the file states them (mysofa_check leaves them
  // spherical), before libmysofa turns them Cartesian for its look-ups.
  char type_key[] = "Type";
  const char* type = mysofa_getAttribute(hrtf.SourcePosition.attributes, type_key);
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
    azimuth = std::fmod(azimuth, 360.0);
    azimuth_deg_.push_back(azimuth < 0.0 ? azimuth + 360.0 : azimuth);
    elevation_deg_.push_back(elevation);
    radius_m_.push_back(radius);
  }

  const BandLimitedResampler resampler(file_rate_hz_, kSampleRateHz);
  length_ = resampler.outputLength(static_cast<int32_t>(hrtf.N));
  responses_.resize(static_cast<std::size_t>(hrtf.M) * 2 * length_);
  for (unsigned i = 0; i < hrtf.M * 2; ++i) {
    const std::vector<double> r = resampler.resample(hrtf.DataIR.values + i * hrtf.N, static_cast<int32_t>(hrtf.N));
    std::transform(r.begin(), r.end(), responses_.begin() + static_cast<std::ptrdiff_t>(i) * length_,
                   [](double v) { return static_cast<float>(v); });
  }

  // libmysofa's look-ups, on the file's own responses.
  mysofa_tocartesian(&hrtf);
  easy_ = static_cast<MYSOFA_EASY*>(std::calloc(1, sizeof(MYSOFA_EASY)));
  if (easy_ == nullptr) throw std::bad_alloc();
  easy_->hrtf = loaded.hrtf;
  loaded.hrtf = nullptr;
  easy_->lookup = mysofa_lookup_init(easy_->hrtf);
  if (easy_->lookup != nullptr) easy_->neighborhood = mysofa_neighborhood_init(easy_->hrtf, easy_->lookup);
  easy_->fir = static_cast<float*>(std::malloc(sizeof(float) * hrtf.N * hrtf.R));
  if (easy_->lookup == nullptr || easy_->neighborhood == nullptr || easy_->fir == nullptr) {
    mysofa_close(easy_);
    throw std::runtime_error("libmysofa cannot index the SOFA set");
  }
}

SofaSet::~SofaSet() { mysofa_close(easy_); }

int SofaSet::fileLength() const { return static_cast<int>(easy_->hrtf->N); }

const float* SofaSet::fileLeft(int m) const {
  return easy_->hrtf->DataIR.values + static_cast<std::size_t>(m) * easy_->hrtf->R * easy_->hrtf->N;
}

std::vector<SofaSet::Neighbour> SofaSet::neighbours(double azimuth_deg, double elevation_deg) const {
  // mysofa_lookup moves the point onto the measured radii; the distances
  // below are taken from there, as libmysofa's interpolation takes them.
  const auto [nearest_radius, farthest_radius] = std::minmax_element(radius_m_.begin(), radius_m_.end());
  const std::array<double, 3> c = cartesian(azimuth_deg, elevation_deg, std::clamp(1.0, *nearest_radius, *farthest_radius));
  std::array<float, 3> query = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
  const int nearest = mysofa_lookup(easy_->lookup, query.data());
  if (nearest < 0) throw std::runtime_error("libmysofa found no measurement near a direction");
  const int* around = mysofa_neighborhood(easy_->neighborhood, nearest);
  auto distance = [&](int m) {
    const std::array<double, 3> p = cartesian(azimuth_deg_[m], elevation_deg_[m], radius_m_[m]);
    return std::sqrt((c[0] - p[0]) * (c[0] - p[0]) + (c[1] - p[1]) * (c[1] - p[1]) + (c[2] - p[2]) * (c[2] - p[2]));
  };
  const double d = distance(nearest);
  if (d < kSamePlace) return {{nearest, 1.0}};
  std::vector<Neighbour> out{{nearest, 1.0 / d}};
  for (int axis = 0; axis < 3; ++axis) {
    const int a = around[2 * axis], b = around[2 * axis + 1];
    int chosen = a >= 0 ? a : b;
    if (a >= 0 && b >= 0) {
      // A direction midway between the two takes neither.
      const double da = distance(a), db = distance(b);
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
  const std::array<double, 3> c = cartesian(azimuth_deg, elevation_deg, 1.0);
  left.assign(fileLength(), 0.0f);
  right.assign(fileLength(), 0.0f);
  float delay_left = 0.0f, delay_right = 0.0f;
  mysofa_getfilter_float(easy_, static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                         left.data(), right.data(), &delay_left, &delay_right);
}

}  // namespace velto::data::generators
