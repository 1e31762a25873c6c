#pragma once

#include <mysofa.h>

#include <vector>

// A SOFA measurement set at 48 kHz read through libmysofa, giving both its
// measured responses and the neighbours libmysofa's own interpolation would
// weigh for any direction. Directions: azimuth counter-clockwise from the
// front, elevation up, degrees.
namespace velto::data::generators {

class SofaSet {
 public:
  struct Neighbour {
    int measurement;
    double weight;  // the weights of one direction sum to 1
  };

  // Throws std::runtime_error when the file cannot be read, or keeps its
  // delays apart from the responses (they would be lost).
  explicit SofaSet(const char* path);
  ~SofaSet();
  SofaSet(const SofaSet&) = delete;
  SofaSet& operator=(const SofaSet&) = delete;

  int length() const { return length_; }
  int measurements() const { return static_cast<int>(azimuth_deg_.size()); }
  double azimuthDeg(int m) const { return azimuth_deg_[m]; }  // [0, 360)
  double elevationDeg(int m) const { return elevation_deg_[m]; }
  // length() samples of measurement m; points into the set.
  const float* left(int m) const;
  const float* right(int m) const;

  // The measurements mysofa_getfilter_float mixes for a direction, with its
  // inverse-distance weights: the nearest measurement and, of each pair of
  // neighbours along azimuth, elevation and radius, the closer one (neither
  // when both are equally far); only the nearest when the direction is
  // measured.
  std::vector<Neighbour> neighbours(double azimuth_deg, double elevation_deg) const;

  // libmysofa's own interpolated pair, mixed sample by sample.
  void interpolatedPair(double azimuth_deg, double elevation_deg, std::vector<float>& left, std::vector<float>& right) const;

 private:
  MYSOFA_EASY* easy_ = nullptr;
  int length_ = 0;
  std::vector<double> azimuth_deg_;
  std::vector<double> elevation_deg_;
};

}  // namespace velto::data::generators
