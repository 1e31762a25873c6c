#include "Scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>

#include "RenderError.h"

namespace velto::render {

namespace {

using json = nlohmann::ordered_json;

// Azimuth step from a to b the shorter way round, in (-180, 180].
double shorterTurn(double from, double to) {
  double turn = std::fmod(to - from, 360.0);
  if (turn > 180.0) turn -= 360.0;
  if (turn <= -180.0) turn += 360.0;
  return turn;
}

float lerp(float a, float b, double t) { return static_cast<float>(a + (b - a) * t); }

std::string rangeText(double lo, double hi) {
  std::ostringstream s;
  s << "[" << lo << ", " << hi << "]";
  return s.str();
}

void checkRange(double value, double lo, double hi, const std::string& where, const char* name) {
  if (!std::isfinite(value)) throw RenderError(where + ": " + name + " must be a finite number");
  if (value < lo || value > hi) {
    std::ostringstream s;
    s << where << ": " << name << " = " << value << " is outside " << rangeText(lo, hi);
    throw RenderError(s.str());
  }
}

// One JSON object being read: knows where it sits in the file, so every
// complaint names the value, and refuses keys nobody asked for.
class ObjectReader {
 public:
  ObjectReader(const json& value, std::string where, std::initializer_list<const char*> allowed)
      : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) throw RenderError(where_ + ": expected an object");
    for (const auto& item : value_.items()) {
      bool known = false;
      for (const char* key : allowed) known = known || item.key() == key;
      if (!known) throw RenderError(where_ + ": unknown key \"" + item.key() + "\"");
    }
  }

  const std::string& where() const { return where_; }
  bool has(const char* key) const { return value_.contains(key); }
  const json& at(const char* key) const { return value_.at(key); }

  double number(const char* key, double fallback, double lo, double hi) const {
    if (!has(key)) return fallback;
    const json& v = value_.at(key);
    if (!v.is_number()) throw RenderError(where_ + ": " + key + " must be a number");
    const double d = v.get<double>();
    checkRange(d, lo, hi, where_, key);
    return d;
  }
  bool boolean(const char* key, bool fallback) const {
    if (!has(key)) return fallback;
    const json& v = value_.at(key);
    if (!v.is_boolean()) throw RenderError(where_ + ": " + key + " must be true or false");
    return v.get<bool>();
  }
  std::string string(const char* key) const {
    const json& v = value_.at(key);
    if (!v.is_string()) throw RenderError(where_ + ": " + key + " must be a string");
    return v.get<std::string>();
  }

 private:
  const json& value_;
  std::string where_;
};

Keyframe readKeyframe(const json& value, const std::string& where, const SourceState& previous) {
  const ObjectReader r(value, where,
                       {"time", "azimuth", "elevation", "distance", "mask_angle", "reverb_gain", "reverb",
                        "blur", "air_absorption"});
  if (!r.has("time")) throw RenderError(where + ": time is missing");
  Keyframe k;
  k.time_s = r.number("time", 0.0, 0.0, Limits::kMaxSeconds);
  // A value a keyframe leaves out keeps the previous keyframe's value.
  SourceState& s = k.state;
  s = previous;
  s.azimuth = static_cast<float>(r.number("azimuth", s.azimuth, -Limits::kAzimuthDeg, Limits::kAzimuthDeg));
  s.elevation =
      static_cast<float>(r.number("elevation", s.elevation, -Limits::kElevationDeg, Limits::kElevationDeg));
  s.distance = static_cast<float>(r.number("distance", s.distance, 0.0, Limits::kMaxDistanceM));
  s.mask_angle =
      static_cast<float>(r.number("mask_angle", s.mask_angle, -Limits::kMaskAngleDeg, Limits::kMaskAngleDeg));
  s.reverb_gain = static_cast<float>(r.number("reverb_gain", s.reverb_gain, 0.0, 1.0));
  s.reverb = r.boolean("reverb", s.reverb);
  s.blur = r.boolean("blur", s.blur);
  s.air_absorption = r.boolean("air_absorption", s.air_absorption);
  checkState(s, where);
  return k;
}

// Keyframes whose azimuths differ by whole turns (0 then 360) are the same
// direction: the shorter way round, the source does not move at all.
void warnOfLostTurns(const SourceSpec& spec, const std::string& where, std::vector<std::string>& warnings) {
  for (size_t i = 1; i < spec.keyframes.size(); ++i) {
    const double from = spec.keyframes[i - 1].state.azimuth, to = spec.keyframes[i].state.azimuth;
    if (from != to && std::fmod(to - from, 360.0) == 0.0) {
      std::ostringstream s;
      s << where << ".keyframes[" << i << "]: azimuth " << from << " -> " << to
        << " is the same direction, so the source stands still (the azimuth turns the shorter way round; "
           "add keyframes less than 180 degrees apart for a full turn)";
      warnings.push_back(s.str());
    }
  }
}

// Blur silences the reverb (the module's rule), so both on is reverb lost.
void warnOfSilencedReverb(const SourceSpec& spec, const std::string& where, std::vector<std::string>& warnings) {
  for (size_t i = 0; i < spec.keyframes.size(); ++i) {
    const SourceState& s = spec.keyframes[i].state;
    if (s.blur && s.reverb && s.reverb_gain > 0.0f) {
      warnings.push_back(where + ".keyframes[" + std::to_string(i) +
                         "]: blur switches the reverb off while both are on");
      return;
    }
  }
}

SourceSpec readSource(const json& value, const std::string& where, const std::string& base_dir,
                      std::vector<Keyframe> keyframes) {
  const ObjectReader r(value, where, {"name", "file", "signal", "duration", "start", "gain_db", "keyframes"});
  SourceSpec spec;
  spec.name = r.has("name") ? r.string("name") : where;
  if (r.has("file") == r.has("signal")) {
    throw RenderError(where + ": give exactly one of \"file\" and \"signal\"");
  }
  if (r.has("file")) {
    const std::filesystem::path file = r.string("file");
    if (file.empty()) throw RenderError(where + ": file is empty");
    spec.file = (file.is_absolute() || base_dir.empty() || file == "-") ? file.string() : (std::filesystem::path(base_dir) / file).string();
    if (r.has("duration")) throw RenderError(where + ": duration applies to a test signal only");
  } else {
    const std::string name = r.string("signal");
    spec.signal = testSignalFromName(name);
    if (spec.signal == TestSignal::kNone) {
      throw RenderError(where + ": unknown signal \"" + name + "\" (noise, sweep or clicks)");
    }
    if (!r.has("duration")) throw RenderError(where + ": a test signal needs a duration");
    spec.signal_duration_s = r.number("duration", 0.0, 0.0, Limits::kMaxSeconds);
    if (spec.signal_duration_s <= 0.0) throw RenderError(where + ": duration must be above 0");
  }
  spec.start_s = r.number("start", 0.0, 0.0, Limits::kMaxSeconds);
  spec.gain_db = r.number("gain_db", 0.0, -Limits::kMaxGainDb, Limits::kMaxGainDb);

  if (r.has("keyframes")) {
    // The objects were read as the parser met them (KeyframeReader); what
    // the tree still holds is anything else.
    const json& frames = r.at("keyframes");
    if (!frames.is_array() || (keyframes.empty() && frames.empty())) {
      throw RenderError(where + ": keyframes must be a non-empty array");
    }
    if (!frames.empty()) throw RenderError(where + ": keyframes must be objects");
    spec.keyframes = std::move(keyframes);
  } else {
    spec.keyframes.push_back(Keyframe{});
  }
  return spec;
}

// Reads each keyframe object of sources[i].keyframes as the parser
// finishes it and drops it from the tree, so that a million keyframes cost
// their 32 bytes each rather than a JSON tree's few hundred. Depths as the
// parser counts them: the root 0, sources 1, a source 2, its keyframes 3,
// a keyframe 4.
class KeyframeReader {
 public:
  explicit KeyframeReader(std::string origin) : origin_(std::move(origin)) {}

  bool operator()(int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (event == Event::key && depth == 1) top_key_ = parsed.get<std::string>();
    if (event == Event::key && depth == 3) source_key_ = parsed.get<std::string>();
    if (top_key_ != "sources") return true;
    if (event == Event::object_start && depth == 2) {
      per_source_.emplace_back();
      source_key_.clear();
    }
    if (event != Event::object_end || depth != 4 || source_key_ != "keyframes" || per_source_.empty()) return true;

    std::vector<Keyframe>& list = per_source_.back();
    const std::string at = origin_ + ": sources[" + std::to_string(per_source_.size() - 1) + "].keyframes[" +
                           std::to_string(list.size()) + "]";
    Keyframe k = readKeyframe(parsed, at, list.empty() ? SourceState{} : list.back().state);
    if (!list.empty() && !(k.time_s > list.back().time_s)) {
      std::ostringstream s;
      s << at << ": keyframes out of order (time " << k.time_s << " s does not follow " << list.back().time_s
        << " s)";
      throw RenderError(s.str());
    }
    list.push_back(k);
    return false;
  }

  // The keyframes of source i, once parsing is done.
  std::vector<Keyframe> take(size_t i) { return i < per_source_.size() ? std::move(per_source_[i]) : std::vector<Keyframe>{}; }

 private:
  std::string origin_;
  std::string top_key_, source_key_;
  std::vector<std::vector<Keyframe>> per_source_;
};

// Line and column (both from 1) of a byte offset into text.
std::pair<size_t, size_t> lineAndColumn(const std::string& text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

void checkState(const SourceState& s, const std::string& where) {
  checkRange(s.azimuth, -Limits::kAzimuthDeg, Limits::kAzimuthDeg, where, "azimuth");
  checkRange(s.elevation, -Limits::kElevationDeg, Limits::kElevationDeg, where, "elevation");
  checkRange(s.distance, 0.0, Limits::kMaxDistanceM, where, "distance");
  if (!(s.distance > 0.0f)) throw RenderError(where + ": distance must be above 0");
  checkRange(s.mask_angle, -Limits::kMaskAngleDeg, Limits::kMaskAngleDeg, where, "mask angle");
  checkRange(s.reverb_gain, 0.0, 1.0, where, "reverb gain");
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
  double azimuth = a.state.azimuth + f * shorterTurn(a.state.azimuth, b.state.azimuth);
  azimuth = std::fmod(azimuth, 360.0);
  if (azimuth < 0.0) azimuth += 360.0;
  s.azimuth = static_cast<float>(azimuth);
  s.elevation = lerp(a.state.elevation, b.state.elevation, f);
  s.distance = lerp(a.state.distance, b.state.distance, f);
  s.mask_angle = lerp(a.state.mask_angle, b.state.mask_angle, f);
  s.reverb_gain = lerp(a.state.reverb_gain, b.state.reverb_gain, f);
  return s;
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

namespace {

// Line and column (both from 1) of a byte offset into the scene's text.
using PositionOf = std::function<std::pair<size_t, size_t>(size_t offset)>;

template <typename Input>
Scene parseSceneFrom(Input&& input, const std::string& origin, const std::string& base_dir,
                     const PositionOf& position) {
  json root;
  KeyframeReader keyframes(origin);
  try {
    root = json::parse(std::forward<Input>(input), std::ref(keyframes));
  } catch (const json::parse_error& e) {
    // e.byte counts from 1 and points at the last character read.
    const auto [line, column] = position(e.byte > 0 ? e.byte - 1 : 0);
    std::string why = e.what();
    const size_t colon = why.find(": ", why.find("column"));
    if (colon != std::string::npos) why = why.substr(colon + 2);
    throw RenderError(origin + ":" + std::to_string(line) + ":" + std::to_string(column) +
                      ": malformed JSON: " + why);
  } catch (const json::out_of_range& e) {
    // A number too large for a double: the one way JSON spells infinity.
    std::string why = e.what();
    const size_t bracket = why.find("] ");
    if (bracket != std::string::npos) why = why.substr(bracket + 2);
    throw RenderError(origin + ": " + why + " (values must be finite numbers)");
  }

  // "$schema" lets an editor check the scene against the installed schema.
  const ObjectReader r(root, origin, {"$schema", "description", "sources"});
  for (const char* text : {"$schema", "description"}) {
    if (r.has(text) && !r.at(text).is_string()) throw RenderError(origin + ": " + text + " must be a string");
  }
  if (!r.has("sources")) throw RenderError(origin + ": sources is missing");
  const json& sources = r.at("sources");
  if (!sources.is_array() || sources.empty()) throw RenderError(origin + ": sources must be a non-empty array");
  if (sources.size() > static_cast<size_t>(Limits::kMaxSources)) {
    throw RenderError(origin + ": more than " + std::to_string(Limits::kMaxSources) + " sources");
  }
  Scene scene;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string where = origin + ": sources[" + std::to_string(i) + "]";
    scene.sources.push_back(readSource(sources[i], where, base_dir, keyframes.take(i)));
    warnOfLostTurns(scene.sources.back(), where, scene.warnings);
    warnOfSilencedReverb(scene.sources.back(), where, scene.warnings);
  }
  return scene;
}

}  // namespace

Scene parseScene(const std::string& text, const std::string& origin, const std::string& base_dir) {
  return parseSceneFrom(text, origin, base_dir, [&text](size_t offset) { return lineAndColumn(text, offset); });
}

Scene loadScene(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw RenderError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw RenderError(path + ": is a folder, not a scene file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RenderError(path + ": cannot be read");
  // Parsed from the file as it is read, never held whole: a scene of a
  // million keyframes is 50 MB of text. Only a fault's position reads the
  // text again.
  const auto position = [&path](size_t offset) {
    std::ifstream again(path, std::ios::binary);
    std::string head(offset, '\0');
    again.read(head.data(), static_cast<std::streamsize>(offset));
    head.resize(static_cast<size_t>(again.gcount()));
    return lineAndColumn(head, head.size());
  };
  Scene scene = parseSceneFrom(in, path, std::filesystem::path(path).parent_path().string(), position);
  if (in.bad()) throw RenderError(path + ": cannot be read");
  return scene;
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
