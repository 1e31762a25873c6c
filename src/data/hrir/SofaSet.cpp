/*
 * Turns the bytes of a SOFA file into a checked set of head-related impulse responses at 48 kHz
 * and answers which measurements lie around a direction. Construction does all the work once: the
 * bytes pass the size and HDF5 checks, libmysofa parses them, and read() validates the result,
 * copies out directions, resamples the responses and builds the search tables. After that the set
 * does not change, and the look-ups only read those tables. Their order of filling matters,
 * because neighbourhood() calls nearest(), which needs the radius limits, the positions and the
 * height order complete. Faults leave as SofaError carrying the set's name.
 */
#include "data/hrir/SofaSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "data/hrir/BandLimitedResampler.h"
#include "data/hrir/PortableMath.h"

namespace velto::data::hrir {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSampleRateHz = 48000;
constexpr double kSamePlace = 0.00001;  // libmysofa's own tolerance for "at a measurement"
// Stands for a side of the height scan in nearest() that has no measurements left, so the
// comparison picks the other side.
constexpr double kNoMore = std::numeric_limits<double>::infinity();

// Axes are x to the front, y to the left and z up: azimuth 90, elevation 0, radius 1 gives (0, 1,
// 0). The sines come from PortableMath, so positions and every distance built on them do not hang
// on the platform's maths library.
std::array<double, 3> cartesian(double azimuth_deg, double elevation_deg, double radius) {
  const double c = cosDeg(elevation_deg);
  return {radius * c * cosDeg(azimuth_deg), radius * c * sinDeg(azimuth_deg), radius * sinDeg(elevation_deg)};
}

// Frees what mysofa_load_data returned until the set owns it.
struct LoadedHrtf {
  MYSOFA_HRTF* hrtf;
  // Runs when a check throws during construction. ~SofaSet() does not run for an object whose
  // constructor failed, so without this guard the parsed set would leak.
  ~LoadedHrtf() {
    if (hrtf != nullptr) mysofa_free(hrtf);
  }
};

// An HDF5 file begins with this signature at byte 0, 512, 1024, 2048, ...
constexpr char kHdf5Signature[] = "\x89HDF\r\n\x1a\n";
// Leaves out the terminating zero of the literal, which is not part of the file's signature.
constexpr std::size_t kHdf5SignatureBytes = sizeof(kHdf5Signature) - 1;

// Where the HDF5 superblock begins, or no value when there is none.
std::optional<std::size_t> hdf5Superblock(const char* bytes, std::size_t size) {
  // Looks only where a signature may stand, and only where all 8 bytes fit: in 600 bytes it tries
  // 0 and 512 (512 + 8 <= 600) and stops at 1024.
  for (std::size_t at = 0; at + kHdf5SignatureBytes <= size; at = at == 0 ? 512 : 2 * at)
    if (std::memcmp(bytes + at, kHdf5Signature, kHdf5SignatureBytes) == 0) return at;
  return std::nullopt;
}

// The file's length as its superblock states it (its end-of-file address
// past its base address), or no value when the superblock cannot say: a
// file shorter than that was cut off. Versions 0 and 1 keep the addresses
// after 16 or 20 bytes of sizes and tree parameters, versions 2 and 3 after
// four bytes; each address is as wide as the superblock says.
std::optional<uint64_t> hdf5StatedLength(const char* bytes, std::size_t size, std::size_t at) {
  // Goes through unsigned char because plain char may be signed; a byte such as 0xFF would
  // otherwise extend into the high bits of an address.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  // Covers the fixed bytes read before the address width is known, the furthest being byte 13. The
  // full extent is checked once the width is in hand.
  if (at + 16 > size) return std::nullopt;
  const unsigned version = byte(8);
  std::size_t offset_bytes = 0, base = 0;
  if (version == 0 || version == 1) {
    offset_bytes = byte(13);
    base = version == 0 ? 24 : 28;
  } else if (version == 2 || version == 3) {
    offset_bytes = byte(9);
    base = 12;
  } else {
    return std::nullopt;
  }
  // A width over 8 would not fit the 64-bit value. Three addresses must lie inside the data: with
  // version 0 and 8-byte addresses that is 24 + 24 = 48 bytes from the superblock's start.
  if (offset_bytes == 0 || offset_bytes > 8 || at + base + 3 * offset_bytes > size) return std::nullopt;
  const auto address = [&](std::size_t i) {
    uint64_t value = 0;
    // Addresses are stored lowest byte first, so byte k is shifted up by 8k bits.
    for (std::size_t k = 0; k < offset_bytes; ++k) value |= static_cast<uint64_t>(byte(i + k)) << (8 * k);
    return value;
  };
  // Base address, then one (free space, or superblock extension) before the end of file.
  const std::size_t eof_field = base + 2 * offset_bytes;
  // An address with all its bits set means "undefined" in HDF5. The 8-byte case is apart because
  // shifting a 64-bit value by 64 is undefined behaviour; for 4 bytes the formula gives 2^32 - 1.
  const uint64_t undefined = offset_bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * offset_bytes)) - 1;
  const uint64_t start = address(base), end = address(eof_field);
  if (end == undefined || start == undefined) return std::nullopt;
  return start + end;
}

// What libmysofa's reading and checking codes mean for the set.
std::string loadFault(int error) {
  switch (error) {
    case MYSOFA_INVALID_FORMAT:
      return "an HDF5 file, but not a SOFA set (no SOFA conventions or dimensions in it)";
    case MYSOFA_UNSUPPORTED_FORMAT:
      return "a SOFA set in an HDF5 layout or data type that libmysofa cannot read";
    case MYSOFA_NO_MEMORY:
      return "too large to read: out of memory";
    case MYSOFA_READ_ERROR:
      return "ends inside its own HDF5 structure (truncated or damaged)";
    case MYSOFA_INVALID_ATTRIBUTES:
      return "its attributes do not describe a free-field set of impulse responses";
    case MYSOFA_INVALID_DIMENSIONS:
      return "its dimensions are not those of a SimpleFreeFieldHRIR set";
    case MYSOFA_INVALID_DIMENSION_LIST:
      return "a variable has dimensions that SimpleFreeFieldHRIR does not allow";
    case MYSOFA_INVALID_COORDINATE_TYPE:
      return "a position is in neither spherical nor cartesian coordinates";
    case MYSOFA_ONLY_EMITTER_WITH_ECI_SUPPORTED:
      return "its emitter is not one source at the source position";
    case MYSOFA_ONLY_DELAYS_WITH_IR_OR_MR_SUPPORTED:
      return "its delays are not one per ear";
    case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED:
      return "it states more than one sample rate";
    case MYSOFA_RECEIVERS_WITH_RCI_SUPPORTED:
      return "its ear positions change from one measurement to the next";
    case MYSOFA_RECEIVERS_WITH_CARTESIAN_SUPPORTED:
      return "its ear positions are not cartesian";
    case MYSOFA_INVALID_RECEIVER_POSITIONS:
      return "its ears are not placed left and right of the head";
    case MYSOFA_ONLY_SOURCES_WITH_MC_SUPPORTED:
      return "it gives no source position per measurement";
    default:
      return "libmysofa cannot read it as a SOFA set (its error " + std::to_string(error) + ")";
  }
}

// The first attribute of that name decides. A missing attribute and one without a value both come
// back as an empty string, which read() reports as "not stated".
std::string attribute(MYSOFA_ATTRIBUTE* attributes, const char* key) {
  for (MYSOFA_ATTRIBUTE* a = attributes; a != nullptr; a = a->next)
    if (a->name != nullptr && std::strcmp(a->name, key) == 0) return a->value != nullptr ? a->value : "";
  return {};
}

std::string mebibytes(std::uintmax_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

// The limit itself still passes. The constructors from memory do not call this, so a caller
// holding the contents applies it for itself.
void SofaSet::checkFileBytes(std::uintmax_t bytes, const std::string& name) {
  if (bytes > kMaxFileBytes)
    throw SofaError(name, "a file of " + mebibytes(bytes) + ", more than the " + mebibytes(kMaxFileBytes) +
                              " a SOFA set may take; not read");
}

std::vector<char> SofaSet::readFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) throw SofaError(path, "cannot open it (" + error.message() + ")");
  // Refuses directories, pipes and devices, for which the size asked for next would not tell how
  // much there is to read.
  if (!std::filesystem::is_regular_file(status)) throw SofaError(path, "not a file");
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw SofaError(path, "cannot read its size (" + error.message() + ")");
  checkFileBytes(size, path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw SofaError(path, std::string("cannot open it (") + std::strerror(errno) + ")");
  // One byte more than the size: a file that grew since is noticed.
  std::vector<char> contents(static_cast<std::size_t>(size) + 1);
  const std::size_t read = std::fread(contents.data(), 1, contents.size(), file);
  // Asked before fclose, since the stream may not be used afterwards.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw SofaError(path, "cannot read it");
  if (read > kMaxFileBytes) throw SofaError(path, "grew beyond " + mebibytes(kMaxFileBytes) + " while it was read");
  // Keeps just the bytes that arrived: this drops the spare byte, and the zero-filled tail when
  // the file shrank after its size was taken.
  contents.resize(read);
  return contents;
}

// The vector from readFile is a temporary that lives until the delegated constructor returns, so
// the contents stay valid throughout the parsing.
SofaSet::SofaSet(const std::string& path) : SofaSet(readFile(path), path) {}

SofaSet::SofaSet(const std::vector<char>& contents, const std::string& name)
    : SofaSet(contents.data(), contents.size(), name) {}

SofaSet::SofaSet(const void* contents, std::size_t bytes, const std::string& name) : name_(name) {
  const char* data = static_cast<const char*>(contents);
  if (bytes == 0) fail("an empty file, not a SOFA set");
  const std::optional<std::size_t> superblock = hdf5Superblock(data, bytes);
  if (!superblock) fail("not an HDF5 file, so not a SOFA set");
  // Done before libmysofa sees the data, so that a partial download gets a message with both
  // lengths. Bytes beyond the stated length are accepted, and a superblock that states no length
  // skips the test.
  if (const std::optional<uint64_t> stated = hdf5StatedLength(data, bytes, *superblock); stated && *stated > bytes)
    fail("cut off: " + std::to_string(bytes) + " bytes of the " + std::to_string(*stated) + " its HDF5 structure states");
  int error = 0;
  // Loaded, not opened: mysofa_open would also resample (at 48 kHz) and
  // scale the responses, in its own float arithmetic.
  LoadedHrtf loaded{mysofa_load_data(data, bytes, &error)};
  if (loaded.hrtf == nullptr || error != MYSOFA_OK) fail(loadFault(error));
  read(*loaded.hrtf);
  // Ownership moves only after read() has succeeded; clearing the guard's pointer prevents a
  // second free. During read() hrtf_ is therefore still null, and nothing called from there may
  // use fileLength() or fileLeft().
  hrtf_ = loaded.hrtf;
  loaded.hrtf = nullptr;
}

void SofaSet::fail(const std::string& fault) const { throw SofaError(name_, fault); }

// Validates first and fills the members afterwards, each step relying on those before it. It works
// from the argument, not from hrtf_, which is not set yet.
void SofaSet::read(const MYSOFA_HRTF& hrtf) {
  // The faults a person can act on are named before libmysofa's own check,
  // which reports most of them under one code.
  const std::string conventions = attribute(hrtf.attributes, "SOFAConventions");
  if (conventions != "SimpleFreeFieldHRIR")
    fail(conventions.empty() ? "states no SOFA convention; an HRIR set is SimpleFreeFieldHRIR"
                             : "a " + conventions + " set, not SimpleFreeFieldHRIR");
  if (const std::string type = attribute(hrtf.attributes, "DataType"); type != "FIR")
    fail("holds " + (type.empty() ? std::string("no stated data type") : type + " data") + ", not impulse responses (FIR)");
  if (hrtf.R != 2) fail("has " + std::to_string(hrtf.R) + " receivers, not 2 (the left and the right ear)");
  // The element count must match exactly, because later loops and fileLeft() index by M, R and N
  // without further checks. The product is formed in size_t, as the unsigned fields could wrap.
  if (hrtf.M == 0 || hrtf.N == 0 || hrtf.DataIR.values == nullptr ||
      hrtf.DataIR.elements != static_cast<std::size_t>(hrtf.M) * hrtf.R * hrtf.N)
    fail("holds no responses (" + std::to_string(hrtf.M) + " measurements of " + std::to_string(hrtf.N) +
         " samples, " + std::to_string(hrtf.DataIR.elements) + " in Data.IR)");
  if (hrtf.C != 3 || hrtf.SourcePosition.values == nullptr ||
      hrtf.SourcePosition.elements != static_cast<std::size_t>(hrtf.M) * hrtf.C)
    fail("gives no source position for every measurement");
  if (hrtf.DataSamplingRate.values == nullptr || hrtf.DataSamplingRate.elements < 1) fail("states no sample rate");
  const double rate = hrtf.DataSamplingRate.values[0];
  if (rate == 0.0) fail("states a sample rate of 0 Hz");
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  // The bounds also make the later cast to int32_t exact.
  if (!(rate >= 1.0 && rate <= 1e6) || rate != std::floor(rate))
    fail("states a sample rate of " + std::to_string(rate) + " Hz, not a whole number of hertz up to 1 MHz");
  for (unsigned i = 0; i < hrtf.SourcePosition.elements; ++i)
    if (!std::isfinite(hrtf.SourcePosition.values[i]))
      fail("measurement " + std::to_string(i / hrtf.C) + " has no finite source position");
  // A table record holds only samples, so a separate delay would be lost and the timing between
  // the ears with it. Delays that are all zero pass.
  for (unsigned i = 0; i < hrtf.DataDelay.elements; ++i)
    if (hrtf.DataDelay.values[i] != 0.0f)
      fail("keeps its interaural delays apart from the responses (Data.Delay), which a table cannot take");
  if (const int checked = mysofa_check(const_cast<MYSOFA_HRTF*>(&hrtf)); checked != MYSOFA_OK) fail(loadFault(checked));
  file_rate_hz_ = static_cast<int32_t>(rate);

  // The directions as the file states them (mysofa_check leaves them
  // spherical); the search below works from these alone.
  const bool spherical = attribute(hrtf.SourcePosition.attributes, "Type") == "spherical";
  for (unsigned m = 0; m < hrtf.M; ++m) {
    const float* p = hrtf.SourcePosition.values + m * hrtf.C;
    double azimuth, elevation, radius;
    if (spherical) {
      azimuth = p[0], elevation = p[1], radius = p[2];
    } else {
      // Example: the point (0, 1, 0) becomes azimuth 90, elevation 0, radius 1.
      azimuth = std::atan2(p[1], p[0]) * 180.0 / kPi;
      elevation = std::atan2(p[2], std::hypot(p[0], p[1])) * 180.0 / kPi;
      radius = std::sqrt(static_cast<double>(p[0]) * p[0] + static_cast<double>(p[1]) * p[1] +
                         static_cast<double>(p[2]) * p[2]);
    }
    // fmod keeps the sign of its argument, so negative remainders are lifted by a full turn: 725
    // becomes 5, and -30 becomes 330.
    azimuth = std::fmod(azimuth, 360.0);
    azimuth_deg_.push_back(azimuth < 0.0 ? azimuth + 360.0 : azimuth);
    elevation_deg_.push_back(elevation);
    radius_m_.push_back(radius);
  }
  for (unsigned i = 0; i < hrtf.DataIR.elements; ++i) {
    if (std::isfinite(hrtf.DataIR.values[i])) continue;
    // Responses lie as left then right for each measurement. With N = 256, element 800 belongs to
    // measurement 800 / 512 = 1, and 800 / 256 = 3 is odd, so to the right ear. This check comes
    // after the directions are read because its message quotes them.
    const unsigned m = i / (hrtf.R * hrtf.N);
    char where[96];
    std::snprintf(where, sizeof where, "(azimuth %.1f, elevation %.1f degrees)", azimuth_deg_[m], elevation_deg_[m]);
    fail("the " + std::string(i / hrtf.N % 2 == 0 ? "left" : "right") + "-ear response of measurement " +
         std::to_string(m) + " " + where + " holds a tap that is not a number (NaN or infinite)");
  }
  // angleToDeg() divides by the radius, so each one must be above zero.
  if (const auto [low, high] = std::minmax_element(radius_m_.begin(), radius_m_.end()); !(*low > 0.0))
    fail("measurement " + std::to_string(low - radius_m_.begin()) + " lies at the centre of the head (radius 0)");

  const BandLimitedResampler resampler(file_rate_hz_, kSampleRateHz);
  length_ = std::min(resampler.outputLength(static_cast<int32_t>(hrtf.N)), kMaxLength);
  // Two responses per measurement, as R was checked to be 2. The resampler writes doubles, and the
  // samples are rounded to float once, when they are stored.
  std::vector<double> resampled(static_cast<std::size_t>(hrtf.M) * 2 * length_);
  resampler.resample(hrtf.DataIR.values, static_cast<int32_t>(hrtf.N), static_cast<int32_t>(hrtf.M * 2), length_,
                     resampled.data());
  responses_.assign(resampled.begin(), resampled.end());

  // These extremes must be in place before neighbourhood() runs below: nearest() clamps to the
  // radius limits, and the radius steps end by them.
  const auto [lowest, highest] = std::minmax_element(elevation_deg_.begin(), elevation_deg_.end());
  lowest_elevation_deg_ = *lowest;
  highest_elevation_deg_ = *highest;
  const auto [nearest_radius, farthest_radius] = std::minmax_element(radius_m_.begin(), radius_m_.end());
  nearest_radius_m_ = *nearest_radius;
  farthest_radius_m_ = *farthest_radius;
  for (int m = 0; m < measurements(); ++m) {
    position_m_.push_back(cartesian(azimuth_deg_[m], elevation_deg_[m], radius_m_[m]));
    by_z_.push_back(m);
  }
  // Stable, so measurements of equal height stay in index order and the order is fully determined
  // by the data.
  std::stable_sort(by_z_.begin(), by_z_.end(), [&](int a, int b) { return position_m_[a][2] < position_m_[b][2]; });
  for (int m : by_z_) sorted_z_.push_back(position_m_[m][2]);
  // Last, because each call searches the whole finished set. Doing it once here leaves
  // neighbours() with a single search per direction.
  for (int m = 0; m < measurements(); ++m) around_.push_back(neighbourhood(m));
}

SofaSet::~SofaSet() { mysofa_free(hrtf_); }

int SofaSet::fileLength() const { return static_cast<int>(hrtf_->N); }

// The right ear's response follows N samples later, which fileRight() relies on. The index is
// widened before multiplying so that large sets do not overflow int.
const float* SofaSet::fileLeft(int m) const {
  return hrtf_->DataIR.values + static_cast<std::size_t>(m) * hrtf_->R * hrtf_->N;
}

double SofaSet::angleToDeg(int m, double azimuth_deg, double elevation_deg) const {
  const std::array<double, 3> u = cartesian(azimuth_deg, elevation_deg, 1.0);
  const std::array<double, 3>& p = position_m_[m];
  // The dot product of a unit vector with the position, divided by the position's length, is the
  // cosine of the angle. Rounding can push it slightly past 1, where acos would give NaN, hence
  // the clamp below.
  const double cosine = (u[0] * p[0] + u[1] * p[1] + u[2] * p[2]) / radius_m_[m];
  return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / kPi;
}

int SofaSet::nearest(double azimuth_deg, double elevation_deg, double radius_m) const {
  const std::array<double, 3> q =
      cartesian(azimuth_deg, elevation_deg, std::clamp(radius_m, nearest_radius_m_, farthest_radius_m_));
  const auto squared = [&](int m) {
    const std::array<double, 3>& p = position_m_[m];
    return (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
  };
  // Outwards from the point's height through the measurements sorted by
  // height, the nearer side first; a side ends where its height difference
  // alone exceeds the best distance (the squared sum is never below its
  // last term, and the rounded difference grows with the true one).
  int best = 0;
  double best_squared = std::numeric_limits<double>::infinity();
  const int count = measurements();
  // Splits the heights at the point: with heights -0.5, 0, 0.5 and q[2] = 0.1, above is 2 and
  // below is 1. The scan then takes height 0 first, as 0.01 is less than 0.16.
  int above = static_cast<int>(std::lower_bound(sorted_z_.begin(), sorted_z_.end(), q[2]) - sorted_z_.begin());
  int below = above - 1;
  while (below >= 0 || above < count) {
    const double dz_below = below >= 0 ? (q[2] - sorted_z_[below]) * (q[2] - sorted_z_[below]) : kNoMore;
    const double dz_above = above < count ? (q[2] - sorted_z_[above]) * (q[2] - sorted_z_[above]) : kNoMore;
    const bool take_below = dz_below <= dz_above;
    // Strictly greater: a measurement whose height difference just equals the best distance is
    // still visited, since it may tie and have a lower index.
    if ((take_below ? dz_below : dz_above) > best_squared) break;
    const int m = by_z_[take_below ? below-- : above++];
    // Of equally near measurements the lowest index, as a scan in order.
    if (const double d = squared(m); d < best_squared || (d == best_squared && m < best)) best = m, best_squared = d;
  }
  return best;
}

// Slots 0 and 1 hold the neighbours at rising and falling azimuth, 2 and 3 those in elevation, 4
// and 5 those in radius. neighbours() depends on this pairing.
std::array<int, 6> SofaSet::neighbourhood(int m) const {
  // libmysofa's steps (mysofa_neighborhood_init with its default steps of
  // 0.5 degree and 1 cm), taken as multiples so that no sum drifts.
  constexpr double kAngleStepDeg = 0.5, kRadiusStepM = 0.01;
  constexpr int kAngleSteps = 90;  // to 45 degrees
  auto spans = [](const std::vector<double>& v) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return *high > *low;
  };
  // An axis on which all measurements share one value is not searched, and its two slots stay -1.
  const bool along[3] = {spans(azimuth_deg_), spans(elevation_deg_), spans(radius_m_)};
  const double azimuth = azimuth_deg_[m], elevation = elevation_deg_[m], radius = radius_m_[m];
  std::array<int, 6> around;
  around.fill(-1);
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1.0 : -1.0;
    // The stepped azimuth needs no wrapping, as cartesian() is periodic. On a ring measured every
    // 5 degrees, a start at 10 reaches the one at 15 by k = 6 at the latest, since 13 is nearer to
    // 15 than to 10.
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
      // The only bound on this loop when nothing is found. nearest() clamps the radius, so steps
      // further out would ask about the same point again.
      if (side == 0 ? stepped > farthest_radius_m_ + kRadiusStepM : stepped < nearest_radius_m_ - kRadiusStepM) break;
    }
  }
  return around;
}

// Picks at most four entries: the nearest measurement and up to one per axis. A measurement found
// along two axes is listed twice, each entry with its own weight.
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
  // Also keeps the division below from meeting a zero distance. The others need no such test, as
  // none is closer than the nearest.
  if (d < kSamePlace) return {{nearest_m, 1.0}};
  std::vector<Neighbour> out{{nearest_m, 1.0 / d}};
  for (int axis = 0; axis < 3; ++axis) {
    const int a = around[2 * axis], b = around[2 * axis + 1];
    // With one side missing the other is taken; with both missing this stays -1 and the axis adds
    // nothing.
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
  // Scales the weights to sum to 1: distances 0.1, 0.2 and 0.4 give 10, 5 and 2.5, and after
  // division by 17.5 about 0.571, 0.286 and 0.143.
  for (Neighbour& n : out) n.weight /= sum;
  return out;
}

}  // namespace velto::data::hrir
