#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

// Helpers shared by the build-time table generators. Everything here must give
// the same bits on every run: the generated tables are pinned by checksum.
namespace velto::data::generators {

// Writes count elements of T to path in host byte order (the tables are
// embedded into a build for the same machine). Returns false on failure.
template <typename T>
bool writeTable(const char* path, const T* values, std::size_t count) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(values, sizeof(T), count, file) == count;
  return std::fclose(file) == 0 && written;
}

// Standard normal deviates from mt19937, whose output sequence the standard
// fixes (std::normal_distribution is implementation-defined).
class GaussianSource {
 public:
  explicit GaussianSource(uint32_t seed) : engine_(seed) {}

  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double u1 = (static_cast<double>(engine_()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(engine_()) + 0.5) / 4294967296.0;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * 3.14159265358979323846 * u2;
    spare_ = radius * std::sin(angle);
    has_spare_ = true;
    return radius * std::cos(angle);
  }

  double uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }

 private:
  std::mt19937 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

// The one float-to-16-bit rule of the built-in tables, inverse of
// s / 32767 (s > 0) and s / 32768 (s <= 0).
inline int16_t quantizeSample(double x) {
  double s = x > 0.0 ? std::round(x * 32767.0) : std::round(x * 32768.0);
  if (s > 32767.0) s = 32767.0;
  if (s < -32768.0) s = -32768.0;
  return static_cast<int16_t>(s);
}

inline double sampleToDouble(int16_t s) { return s > 0 ? s / 32767.0 : s / 32768.0; }

}  // namespace velto::data::generators
