#pragma once

#include <mysofa.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/hrir/SofaError.h"

// A SOFA measurement set (SimpleFreeFieldHRIR) read through libmysofa, its
// responses converted to 48 kHz by the project's own resampler and its
// neighbours for any direction chosen by the project's own search:
// libmysofa's resampler and its float kd-tree round differently from one
// machine to the next (Debian's arm64 build fuses multiply-adds), and so
// would the table. Directions: azimuth counter-clockwise from the front,
// elevation up, degrees.
namespace velto::data::hrir {

class SofaSet {
 public:
  // Larger files are refused before they are read: the largest public sets
  // (11,950 directions of 256 taps) take some 50 MB, and libmysofa holds the
  // file's contents and the set it reads from them at once.
  static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
  // Responses beyond this at 48 kHz are cut: the procedure's transforms
  // hold 2048 samples (43 ms, far beyond any head's response).
  static constexpr int kMaxLength = 2048;

  struct Neighbour {
    int measurement;
    double weight;  // the weights of one direction sum to 1
  };

  // The file's whole contents, read after its size is checked. Throws
  // SofaError naming the path.
  static std::vector<char> readFile(const std::string& path);
  // Throws SofaError naming the file when a file of this size is not to be
  // read (more than kMaxFileBytes): for a front end that learns the size
  // before it reads the contents itself.
  static void checkFileBytes(std::uintmax_t bytes, const std::string& name);

  // The file at path (readFile, then the set from its contents).
  explicit SofaSet(const std::string& path);
  // A set from a file's contents in memory; name is what messages call it.
  // Throws SofaError, std::bad_alloc.
  SofaSet(const void* contents, std::size_t bytes, const std::string& name);
  ~SofaSet();
  SofaSet(const SofaSet&) = delete;
  SofaSet& operator=(const SofaSet&) = delete;

  const std::string& name() const { return name_; }

  // Samples per response at 48 kHz.
  int length() const { return length_; }
  int measurements() const { return static_cast<int>(azimuth_deg_.size()); }
  double azimuthDeg(int m) const { return azimuth_deg_[m]; }  // [0, 360), as the file states it
  double elevationDeg(int m) const { return elevation_deg_[m]; }
  double lowestElevationDeg() const { return lowest_elevation_deg_; }
  double highestElevationDeg() const { return highest_elevation_deg_; }
  // length() samples of measurement m at 48 kHz; points into the set.
  const float* left(int m) const { return responses_.data() + static_cast<std::size_t>(2 * m) * length_; }
  const float* right(int m) const { return left(m) + length_; }

  // The responses as the file holds them, at its own rate.
  int32_t fileRateHz() const { return file_rate_hz_; }
  int fileLength() const;
  const float* fileLeft(int m) const;
  const float* fileRight(int m) const { return fileLeft(m) + fileLength(); }

  // The measurements mysofa_getfilter_float mixes for a direction, with its
  // inverse-distance weights: the nearest measurement and, of each pair of
  // its neighbours along azimuth, elevation and radius, the closer one
  // (neither when both are equally far); only the nearest when the direction
  // is measured. The rule is libmysofa's; the search, the distances and the
  // weights are worked out here in double precision from the file's own
  // coordinates, so the choice is the same on every machine.
  std::vector<Neighbour> neighbours(double azimuth_deg, double elevation_deg) const;

  // The measurement nearest to a point (squared distance in double; of
  // equally near ones the lowest index), the point first brought onto the
  // measured radii as libmysofa's look-up brings it.
  int nearest(double azimuth_deg, double elevation_deg, double radius_m) const;

  // The angle in degrees between a direction and measurement m's.
  double angleToDeg(int m, double azimuth_deg, double elevation_deg) const;

 private:
  SofaSet(const std::vector<char>& contents, const std::string& name);
  // The checks and the reading of the loaded set; throws SofaError.
  void read(const MYSOFA_HRTF& hrtf);
  [[noreturn]] void fail(const std::string& fault) const;

  // libmysofa's neighbourhood of measurement m: the first other measurement
  // nearest() finds stepping away from it by +-0.5 degree in azimuth and in
  // elevation (up to 45 degrees) and by +-1 cm in radius (to 1 cm beyond
  // the measured radii), on each axis the set spans; -1 where none.
  std::array<int, 6> neighbourhood(int m) const;

  std::string name_;
  MYSOFA_HRTF* hrtf_ = nullptr;
  int32_t file_rate_hz_ = 0;
  int length_ = 0;
  std::vector<float> responses_;  // per measurement: left, then right, length_ each
  std::vector<double> azimuth_deg_;
  std::vector<double> elevation_deg_;
  std::vector<double> radius_m_;
  double lowest_elevation_deg_ = 0.0, highest_elevation_deg_ = 0.0;
  double nearest_radius_m_ = 0.0, farthest_radius_m_ = 0.0;
  std::vector<std::array<double, 3>> position_m_;  // Cartesian, per measurement
  std::vector<int> by_z_;                          // measurements by rising height (z)
  std::vector<double> sorted_z_;                   // their heights
  std::vector<std::array<int, 6>> around_;         // neighbourhood() of each measurement
};

}  // namespace velto::data::hrir
