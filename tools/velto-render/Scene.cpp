#include "Scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Paths.h"
#include "RenderError.h"

namespace velto::render {

namespace {

// Azimuth step from a to b the shorter way round, in (-180, 180].
double shorterTurn(double from, double to) {
  double turn = std::fmod(to - from, 360.0);
  if (turn > 180.0) turn -= 360.0;
  if (turn <= -180.0) turn += 360.0;
  return turn;
}

float lerp(float a, float b, double t) { return static_cast<float>(a + (b - a) * t); }

// The shortest text that reads back as the same double: a message about
// 360.00001 must not say 360, as six significant digits would.
template <typename Number>
std::string number(Number value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

std::string rangeText(const NumberSetting& s) {
  return (s.lo_excluded ? "(" : "[") + number(s.lo) + ", " + number(s.hi) + "]";
}

double checked(const NumberSetting& s, double value, const Origin& origin) {
  const std::string name = origin.name(s.name);
  if (!std::isfinite(value)) throw RenderError(origin.say(name + " must be a finite number"));
  if (value < s.lo || value > s.hi || (s.lo_excluded && value == s.lo)) {
    // "azimuth = 400" in a file, "--azimuth 400" on the command line.
    throw RenderError(origin.say(name + (origin.inFile() ? " = " : " ") + number(value) + " is outside " +
                                 rangeText(s)));
  }
  return value;
}

std::vector<std::string> Warnings::unshownCounts() const {
  // What each kind is, as the count of the unshown ones names it.
  static constexpr const char* kWhat[kKinds] = {
      "keyframes where the source stands still (the same direction as the keyframe before)",
      "keyframes where blur switches the reverb off"};
  std::vector<std::string> lines;
  for (size_t k = 0; k < kKinds; ++k) {
    if (counts_[k] <= kShownPerKind) continue;
    lines.push_back(std::to_string(counts_[k] - kShownPerKind) + " more " + kWhat[k] + "; the first " +
                    std::to_string(kShownPerKind) + " are above");
  }
  return lines;
}

void checkKeyframe(const Keyframe* previous, const Keyframe& keyframe, const Origin& origin, Warnings& warnings) {
  const SourceState& s = keyframe.state;
  if (previous != nullptr && !(keyframe.time_s > previous->time_s)) {
    throw RenderError(origin.say("keyframes out of order (time " + number(keyframe.time_s) + " s does not follow " +
                                 number(previous->time_s) + " s)"));
  }
  // Keyframes whose azimuths differ by whole turns (0 then 360) are the same
  // direction: the shorter way round, the source does not move at all.
  if (previous != nullptr) {
    const float from = previous->state.azimuth_deg, to = s.azimuth_deg;
    if (from != to && std::fmod(static_cast<double>(to) - from, 360.0) == 0.0) {
      warnings.add(WarningKind::kStandsStill, [&] {
        return origin.say(origin.name(setting::kAzimuth.name) + " " + number(from) + " -> " + number(to) +
                          " is the same direction, so the source stands still (the azimuth turns the shorter way "
                          "round; add keyframes less than 180 degrees apart for a full turn)");
      });
    }
  }
  // Blur silences the reverb (the module's rule), so both on is reverb lost;
  // said where it starts.
  const auto lost = [](const SourceState& state) { return state.blur && state.reverb && state.reverb_gain > 0.0f; };
  if (lost(s) && (previous == nullptr || !lost(previous->state))) {
    warnings.add(WarningKind::kReverbLost, [&] {
      return origin.say(origin.name(setting::kBlur) + " switches the reverb off: " + origin.name(setting::kReverb) +
                        " has no effect");
    });
  }
}

std::string sourceLabel(size_t index, const std::string& name) {
  std::string label = "source " + std::to_string(index + 1);
  if (!name.empty()) label += " " + quotedText(name, 40);
  return label;
}

std::string quotedText(std::string_view text, size_t max_bytes) {
  const bool cut = text.size() > max_bytes;
  if (cut) {
    // Not inside a UTF-8 sequence.
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    text = text.substr(0, end);
  }
  return "\"" + escapedControls(text, true) + (cut ? "...\"" : "\"");
}

SourceState SourceSpec::stateAt(double t) const {
  if (t <= keyframes.front().time_s) return keyframes.front().state;
  if (t >= keyframes.back().time_s) return keyframes.back().state;
  // Binary search: a scene may hold a million keyframes, and this runs per block.
  const auto next = std::upper_bound(keyframes.begin(), keyframes.end(), t,
                                     [](double time, const Keyframe& k) { return time < k.time_s; });
  const Keyframe& a = *(next - 1);
  const Keyframe& b = *next;
  const double f = (t - a.time_s) / (b.time_s - a.time_s);

  SourceState s = a.state;  // switches hold until the next keyframe
  for (const session::Control& c : session::kControls) {
    if (c.scene_key == nullptr || c.isToggle()) continue;
    const float from = a.state.*c.number, to = b.state.*c.number;
    if (c.wraps) {
      double turned = from + f * shorterTurn(from, to);
      turned = std::fmod(turned, 360.0);
      if (turned < 0.0) turned += 360.0;
      s.*c.number = static_cast<float>(turned);
    } else {
      s.*c.number = lerp(from, to, f);
    }
  }
  return s;
}

session::HeadOrientation Scene::listenerAt(double t) const {
  if (listener.empty()) return {};
  if (t <= listener.front().time_s) return listener.front().head;
  if (t >= listener.back().time_s) return listener.back().head;
  const auto next = std::upper_bound(listener.begin(), listener.end(), t,
                                     [](double time, const ListenerKeyframe& k) { return time < k.time_s; });
  const session::HeadOrientation& a = (next - 1)->head;
  const session::HeadOrientation& b = next->head;
  const double f = (t - (next - 1)->time_s) / (next->time_s - (next - 1)->time_s);
  // Into [-180, 180), as the controls take them.
  const auto turned = [f](float from, float to) {
    double angle = std::fmod(from + f * shorterTurn(from, to) + 180.0, 360.0);
    if (angle < 0.0) angle += 360.0;
    return static_cast<float>(angle - 180.0);
  };
  return {turned(a.yaw_deg, b.yaw_deg), lerp(a.pitch_deg, b.pitch_deg, f), turned(a.roll_deg, b.roll_deg)};
}

bool SourceSpec::everReverberant() const {
  for (const Keyframe& k : keyframes) {
    if (k.state.reverb && k.state.reverb_gain > 0.0f) return true;
  }
  return false;
}

bool SourceSpec::everBlurred() const {
  for (const Keyframe& k : keyframes) {
    if (k.state.blur) return true;
  }
  return false;
}

TestSignal testSignalFromName(const std::string& name) {
  if (name == "noise") return TestSignal::kNoise;
  if (name == "sweep") return TestSignal::kSweep;
  if (name == "clicks") return TestSignal::kClicks;
  return TestSignal::kNone;
}

const char* testSignalName(TestSignal signal) {
  switch (signal) {
    case TestSignal::kNoise: return "noise";
    case TestSignal::kSweep: return "sweep";
    case TestSignal::kClicks: return "clicks";
    default: return "none";
  }
}

}  // namespace velto::render
