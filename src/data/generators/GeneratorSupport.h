#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

// Helpers shared by the build-time table generators. Everything here must give
// the same bits on every run: the generated tables are pinned by checksum.
namespace velto::data::generators {

// The byte order the tables are written in: the target's, which a cross
// build's generators (run on the build machine) are told with
// --byte-order=big or --byte-order=little before their other arguments.
inline std::endian gTableByteOrder = std::endian::native;

// Takes a leading --byte-order=big|little off the arguments. Returns false
// for any other value.
inline bool takeByteOrderOption(int& argc, char**& argv) {
  constexpr const char kOption[] = "--byte-order=";
  if (argc < 2 || std::strncmp(argv[1], kOption, sizeof kOption - 1) != 0) return true;
  const char* value = argv[1] + sizeof kOption - 1;
  if (std::strcmp(value, "big") == 0) {
    gTableByteOrder = std::endian::big;
  } else if (std::strcmp(value, "little") == 0) {
    gTableByteOrder = std::endian::little;
  } else {
    return false;
  }
  argv[1] = argv[0];
  ++argv;
  --argc;
  return true;
}

// One value's bytes in the given order (the value's bits, floats included).
template <typename T>
void storeInOrder(T value, std::endian order, unsigned char* out) {
  using Bits = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
  static_assert(sizeof(Bits) == sizeof(T));
  const Bits bits = std::bit_cast<Bits>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    const std::size_t shift = 8 * (order == std::endian::little ? i : sizeof(T) - 1 - i);
    out[i] = static_cast<unsigned char>(bits >> shift);
  }
}

// Writes count elements of T to path in gTableByteOrder. Returns false on
// failure.
template <typename T>
bool writeTable(const char* path, const T* values, std::size_t count) {
  std::vector<unsigned char> bytes(count * sizeof(T));
  for (std::size_t i = 0; i < count; ++i) storeInOrder(values[i], gTableByteOrder, bytes.data() + i * sizeof(T));
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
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
