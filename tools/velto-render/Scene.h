#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::render {

// What one instance is told at one moment. Defaults are the module's own.
struct SourceState {
  float azimuth = 0.0f;      // degrees, 0 ahead, 90 left
  float elevation = 0.0f;    // degrees, [-90, 90]
  float distance = 1.0f;     // metres
  float mask_angle = 180.0f; // degrees; 180 leaves the spectrum flat
  float reverb_gain = 1.0f;  // [0, 1]
  bool reverb = false;
  bool blur = false;
  bool air_absorption = true;
};

struct Keyframe {
  double time_s = 0.0;
  SourceState state;
};

enum class TestSignal { kNone, kNoise, kSweep, kClicks };

struct SourceSpec {
  std::string name;
  std::string file;                 // resolved path; empty for a test signal
  TestSignal signal = TestSignal::kNone;
  double signal_duration_s = 0.0;   // test signals only
  double start_s = 0.0;             // when its first sample plays
  double gain_db = 0.0;
  std::vector<Keyframe> keyframes;  // times strictly increasing; at least one

  // The state at time t (seconds on the scene's clock): continuous values
  // interpolated linearly between the keyframes around t (the azimuth the
  // shorter way round), switches held from the last keyframe at or before t,
  // the first and last keyframes held outside their span.
  SourceState stateAt(double t) const;
  bool everReverberant() const;
  bool everBlurred() const;
};

struct Scene {
  std::vector<SourceSpec> sources;
  std::vector<std::string> warnings;  // valid but probably not what was meant
};

// Valid ranges, shared by the scene file and the command line.
struct Limits {
  static constexpr double kAzimuthDeg = 360.0;   // |azimuth| at most
  static constexpr double kElevationDeg = 90.0;  // |elevation| at most
  static constexpr double kMaxDistanceM = 1000.0;
  static constexpr double kMaskAngleDeg = 360.0; // |angle| at most
  static constexpr double kMaxGainDb = 40.0;     // |gain_db| at most
  static constexpr double kMaxSeconds = 4.0 * 3600.0;
  static constexpr int kMaxSources = 64;
};

// Checks one setting against Limits; throws RenderError "<where>: <why>".
void checkState(const SourceState& s, const std::string& where);

// Reads a scene file. Relative audio paths are taken from the scene's
// folder. Throws RenderError naming the file, with line and column for
// malformed JSON and the JSON path of the offending value otherwise.
Scene loadScene(const std::string& path);
// The same from text already read; base_dir resolves relative audio paths.
Scene parseScene(const std::string& text, const std::string& origin, const std::string& base_dir);

TestSignal testSignalFromName(const std::string& name);  // kNone if unknown
const char* testSignalName(TestSignal signal);

}  // namespace velto::render
