#pragma once

#include <cstdint>

namespace velto {

class HrirSet;

// One entry of a cell map: the cell number (its own index) and the first
// sample of the record that serves it (not owned).
struct HrirCell {
  int32_t cell;
  const int16_t* response;
};

// The process-wide built-in HRIR set. Every cell of a one-degree
// azimuth/elevation grid is served by one stored record of a left-ear and a
// right-ear response (100 taps each at 48 kHz). The cell map is built once,
// while the library that holds it loads (single-threaded, before any lookup
// can come from another thread), and is read-only afterwards: lookups need
// no lock.
class HrirDatabase {
 public:
  static constexpr int32_t kMaxLookupSamples = 200;  // both ears of a record

  // Writes the first count samples of the record serving (azimuth, elevation)
  // in degrees, as floats, to dest (left ear 0..99, right ear 100..199).
  // Azimuth wraps into [0, 360); elevations of any value fold onto the grid.
  // Non-finite azimuths use column 0. count is clamped to 200; a null dest or
  // a count of 0 or less writes nothing.
  static void lookup(float azimuth, float elevation, int32_t count, float* dest);

  // The cell number (column * 181 + row + 90) that serves a direction.
  static int32_t cellFor(float azimuth, float elevation);

  // The record index serving a cell number in 0..64978, or -1 outside.
  static int32_t recordOfCell(int32_t cell);

  // The one rule turning a stored sample into a float: s / 32767 above zero,
  // s / 32768 otherwise.
  static float toFloat(int16_t sample) {
    return sample > 0 ? static_cast<float>(sample) / 32767.0f : static_cast<float>(sample) * (1.0f / 32768.0f);
  }

  // The built-in cell map, kCellCount entries (built if the library's
  // loading has not yet).
  static const HrirCell* cellMap();
  // The built-in records and map as an HrirSet (the map built if the
  // library's loading has not yet): static, constant-initialised, never
  // destroyed.
  static const HrirSet& set();
  // Builds the cell map if the library's loading has not yet. Always true:
  // the map is static storage.
  static bool load();
  // Whether the cell map exists yet, and how often it was built (once per
  // library); both read without building it.
  static bool isBuilt();
  static int32_t buildCount();
};

}  // namespace velto
