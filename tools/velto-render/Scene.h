#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/Controls.h"
#include "session/ListenerOrientation.h"
#include "session/SourceSettings.h"

namespace velto::render {

// What one instance is told at one moment: the host half's settings, each
// control at its row's default (session/Controls.h) until a keyframe or an
// option sets it. The module is given them as every front end gives them
// (session::SettingsHandOver).
using SourceState = session::SourceSettings;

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

// What a scene does that is valid but probably not what was meant, by
// kind. One kind may recur at every keyframe, and a scene may hold millions
// of them (once 1,000,001 lines, 241 MB): the first few of each kind are
// kept word for word, the rest only counted.
enum class WarningKind { kStandsStill, kReverbLost };

class Warnings {
 public:
  // Enough to see the pattern and find it in the file by the places named,
  // while both kinds with their counts (12 lines) fit on a 24-line terminal.
  static constexpr uint64_t kShownPerKind = 5;

  // make_text() is called only for a warning that is kept: the place it
  // names costs a formatted line, and most of a million are not kept.
  template <typename MakeText>
  void add(WarningKind kind, const MakeText& make_text) {
    if (counts_[index(kind)]++ < kShownPerKind) shown_.push_back(make_text());
  }

  // The warnings kept, in the order they came.
  const std::vector<std::string>& shown() const { return shown_; }
  // Lines that say how many of each kind are not shown, one for each kind
  // with more than kShownPerKind.
  std::vector<std::string> unshownCounts() const;

 private:
  static constexpr size_t kKinds = static_cast<size_t>(WarningKind::kReverbLost) + 1;
  static size_t index(WarningKind kind) { return static_cast<size_t>(kind); }
  std::vector<std::string> shown_;
  std::array<uint64_t, kKinds> counts_{};
};

// The listener's head from this time on (session/ListenerOrientation.h).
struct ListenerKeyframe {
  double time_s = 0.0;
  session::HeadOrientation head;
};

struct Scene {
  std::vector<SourceSpec> sources;
  std::string hrtf;  // the listener's own HRTF set (a SOFA file), resolved; empty: the module's built-in one
  // Times strictly increasing; none: the head faces ahead, level.
  std::vector<ListenerKeyframe> listener;
  Warnings warnings;

  // The head at time t: the angles interpolated linearly between the
  // keyframes around t (the yaw and the roll the shorter way round), the
  // first and last keyframes held outside their span.
  session::HeadOrientation listenerAt(double t) const;
};

struct Limits {
  static constexpr double kMaxGainDb = 40.0;     // |gain_db| at most
  static constexpr double kMaxSeconds = 4.0 * 3600.0;
  static constexpr int kMaxSources = 64;
};

// One setting of a source, by its names in a scene file and on the command
// line (nullptr where it has none there).
struct Setting {
  const char* key;
  const char* option;
};

// A number and the range it must lie in; the one table of ranges, for the
// scene file and the command line alike.
struct NumberSetting {
  Setting name;
  double lo, hi;
  bool lo_excluded = false;  // a distance or a duration of 0 is no distance or duration
};

namespace setting {

// A control's names and typed range, as its row gives them.
constexpr NumberSetting ofControl(const session::Control& c) {
  return {{c.scene_key, c.render_option}, c.typed_minimum, c.typed_maximum, c.typed_minimum_excluded};
}

// Every control's, in the table's order (a toggle's range unused).
inline constexpr auto kControls = [] {
  std::array<NumberSetting, session::kControlCount> settings{};
  for (size_t i = 0; i < session::kControlCount; ++i) settings[i] = ofControl(session::kControls[i]);
  return settings;
}();

inline constexpr NumberSetting kTime{{"time", nullptr}, 0.0, Limits::kMaxSeconds};
inline constexpr NumberSetting kDuration{{"duration", "--duration"}, 0.0, Limits::kMaxSeconds, true};
inline constexpr NumberSetting kStart{{"start", nullptr}, 0.0, Limits::kMaxSeconds};
inline constexpr NumberSetting kGainDb{{"gain_db", nullptr}, -Limits::kMaxGainDb, Limits::kMaxGainDb};
// The settings the scene's own checks name in their messages.
inline constexpr NumberSetting kAzimuth = ofControl(session::control("azimuth"));
inline constexpr Setting kReverb = ofControl(session::control("reverb")).name;
inline constexpr Setting kBlur = ofControl(session::control("blur")).name;

// The listener's head: a scene's "listener" object by key, the command line
// by option.
constexpr NumberSetting ofListenerControl(const session::Control& c) {
  return {{c.listener_key, c.render_option}, c.typed_minimum, c.typed_maximum, c.typed_minimum_excluded};
}
inline constexpr NumberSetting kListenerYaw = ofListenerControl(session::control("listener_yaw"));
inline constexpr NumberSetting kListenerPitch = ofListenerControl(session::control("listener_pitch"));
inline constexpr NumberSetting kListenerRoll = ofListenerControl(session::control("listener_roll"));

}  // namespace setting

// Where settings come from, as messages name them: a place in a scene file,
// each setting by its key ("scene.json:4:7: source 2 \"Ben\": azimuth = 400
// is outside [-360, 360]"), or the command line, each by its option
// ("--azimuth 400 is outside [-360, 360]").
class Origin {
 public:
  static Origin commandLine() { return Origin(); }
  // place() names the place in the file ("scene.json:4:7: source 2"); it is
  // called only to make a message (a scene checks millions of values), and
  // must outlive the Origin.
  template <typename Place>
  static Origin inFile(const Place& place) {
    Origin origin;
    origin.place_ = &place;
    origin.name_place_ = [](const void* p) -> std::string { return (*static_cast<const Place*>(p))(); };
    return origin;
  }

  bool inFile() const { return name_place_ != nullptr; }
  std::string name(const Setting& s) const { return inFile() ? s.key : s.option; }
  // "<place>: text" from a file, text alone from the command line.
  std::string say(const std::string& text) const { return inFile() ? name_place_(place_) + ": " + text : text; }

 private:
  Origin() = default;
  const void* place_ = nullptr;
  std::string (*name_place_)(const void*) = nullptr;  // null on the command line
};

// "[-360, 360]", "(0, 1000]": the range as messages and the help show it.
std::string rangeText(const NumberSetting& s);

// value, once it is known to be finite and inside the setting's range;
// throws RenderError otherwise.
double checked(const NumberSetting& s, double value, const Origin& origin);

// Checks a keyframe that follows previous (nullptr for a source's first)
// and adds a warning for anything it does that is probably not meant.
void checkKeyframe(const Keyframe* previous, const Keyframe& keyframe, const Origin& origin, Warnings& warnings);

// How messages name a source: as a person counts ("source 2"), with its
// name when it has one.
std::string sourceLabel(size_t index, const std::string& name);

// text between double quotes, as JSON writes it, so that no byte of a file
// reaches a terminal as a control: "\u001b[31m" stays those ten characters.
// Longer text is cut to its first max_bytes.
std::string quotedText(std::string_view text, size_t max_bytes = 64);

TestSignal testSignalFromName(const std::string& name);  // kNone if unknown
const char* testSignalName(TestSignal signal);

}  // namespace velto::render
