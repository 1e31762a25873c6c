#include "SceneReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "Paths.h"
#include "RenderError.h"

namespace velto::render {

namespace {

using json = nlohmann::json;

// Longest string or number a scene holds: a path is at most 4096 bytes
// (PATH_MAX), a description a paragraph. Anything longer is not a scene,
// and the parser would hold all of it.
constexpr size_t kMaxTokenBytes = size_t{1} << 16;
// What a message shows of the text where parsing failed.
constexpr size_t kExcerptBytes = 24;

struct Position {
  size_t line = 1, column = 1;  // both from 1; the column in bytes
};

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isStructural(int c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':'; }

// The scene's bytes as the JSON parser takes them, one at a time, straight
// from the file: knows the line and column of each, and keeps the parser's
// copy of the text bounded. The parser holds every byte since the last
// string or number it read (for its messages), so each run of whitespace
// between tokens reaches it as its first byte alone (a file of 300 MB of
// blanks would otherwise be held whole), and a token longer than
// kMaxTokenBytes is refused.
class SceneText {
 public:
  SceneText(std::streambuf& in, std::string origin) : in_(in), origin_(std::move(origin)) {}

  // The parser's view: an input iterator over the bytes handed over.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Iterator() = default;
    explicit Iterator(SceneText* text) : text_(text) {}
    char operator*() const { return static_cast<char>(text_->peek()); }
    Iterator& operator++() {
      text_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      text_->advance();
      return before;
    }
    bool operator==(const Iterator& other) const { return atEnd() == other.atEnd(); }

   private:
    bool atEnd() const { return text_ == nullptr || text_->peek() == kEnd; }
    SceneText* text_ = nullptr;
  };
  Iterator begin() { return Iterator(this); }
  static Iterator end() { return Iterator(); }

  // "<file>:<line>:<column>"
  std::string where(Position p) const {
    return origin_ + ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
  }
  // Of the byte the parser counts as its count-th: the last handed over, or
  // the one before when the parser has put the last back (it reads one byte
  // past a number), or the end.
  Position at(size_t count) const {
    if (count > handed_) return {read_at_.line + (line_ended_ ? 1 : 0), line_ended_ ? 1 : read_at_.column + 1};
    return count + 1 == handed_ ? before_last_ : last_;
  }
  Position last() const { return last_; }
  // Of the first byte of the latest string, number or literal: while the
  // parser reports a value or a key, that one's.
  Position valueStart() const { return value_start_; }
  [[noreturn]] void throwAt(Position p, const std::string& what) const { throw RenderError(where(p) + ": " + what); }

 private:
  static constexpr int kEnd = std::char_traits<char>::eof();

  int raw() {
    const int c = in_.sbumpc();
    if (c == kEnd) return c;
    if (line_ended_) {
      ++read_at_.line;
      read_at_.column = 1;
    } else {
      ++read_at_.column;
    }
    line_ended_ = c == '\n';
    return c;
  }

  int peek() {
    if (!peeked_) {
      int c = raw();
      while (after_space_ && !in_string_ && isSpace(c)) c = raw();
      next_ = c;
      next_at_ = read_at_;
      peeked_ = true;
    }
    return next_;
  }

  void advance() {
    const int c = peek();
    peeked_ = false;
    if (c == kEnd) return;
    before_last_ = last_;
    last_ = next_at_;
    ++handed_;
    if (in_string_) {
      grow();
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
      token_bytes_ = 0;
      value_start_ = last_;
      grow();
    } else if (isSpace(c) || isStructural(c)) {
      token_bytes_ = 0;
    } else {
      if (token_bytes_ == 0) value_start_ = last_;
      grow();
    }
    after_space_ = !in_string_ && isSpace(c);
  }

  void grow() {
    if (++token_bytes_ > kMaxTokenBytes) {
      throwAt(value_start_, "a value longer than " + std::to_string(kMaxTokenBytes) + " bytes");
    }
  }

  std::streambuf& in_;
  std::string origin_;
  Position read_at_{1, 0};  // of the last byte taken from the file
  bool line_ended_ = false;
  int next_ = 0;
  bool peeked_ = false;
  Position next_at_;
  Position last_, before_last_, value_start_;
  size_t handed_ = 0;
  bool in_string_ = false, escaped_ = false, after_space_ = false;
  size_t token_bytes_ = 0;
};

// What each object of a scene may hold, and where a value goes.
enum class Kind { kNumber, kBoolean, kString, kArray, kObject };

struct Key {
  const char* name = nullptr;
  Kind kind = Kind::kNumber;
  const NumberSetting* range = nullptr;       // numbers
  double SourceSpec::*source_number = nullptr;
  float SourceState::*state_number = nullptr;
  bool SourceState::*state_switch = nullptr;
  float session::HeadOrientation::*head_number = nullptr;
};

// "$schema" lets an editor check the scene against the installed schema.
constexpr Key kSceneKeys[] = {{"$schema", Kind::kString},
                               {"description", Kind::kString},
                               {"sources", Kind::kArray},
                               {"hrtf", Kind::kString},
                               {"listener", Kind::kObject}};
enum SceneKey { kSources = 2, kHrtf = 3 };
static_assert(std::string_view(kSceneKeys[kSources].name) == "sources" &&
              std::string_view(kSceneKeys[kHrtf].name) == "hrtf");

// The listener's head: constant angles, or keyframes of them.
constexpr Key kListenerKeys[] = {
    {setting::kListenerYaw.name.key, Kind::kNumber, &setting::kListenerYaw, nullptr, nullptr, nullptr,
     &session::HeadOrientation::yaw_deg},
    {setting::kListenerPitch.name.key, Kind::kNumber, &setting::kListenerPitch, nullptr, nullptr, nullptr,
     &session::HeadOrientation::pitch_deg},
    {setting::kListenerRoll.name.key, Kind::kNumber, &setting::kListenerRoll, nullptr, nullptr, nullptr,
     &session::HeadOrientation::roll_deg},
    {"keyframes", Kind::kArray},
};
enum ListenerKey { kListenerKeyframes = 3 };
constexpr Key kListenerKeyframeKeys[] = {
    {setting::kTime.name.key, Kind::kNumber, &setting::kTime},
    kListenerKeys[0],
    kListenerKeys[1],
    kListenerKeys[2],
};

constexpr Key kSourceKeys[] = {
    {"name", Kind::kString},
    {"file", Kind::kString},
    {"signal", Kind::kString},
    {setting::kDuration.name.key, Kind::kNumber, &setting::kDuration, &SourceSpec::signal_duration_s},
    {setting::kStart.name.key, Kind::kNumber, &setting::kStart, &SourceSpec::start_s},
    {setting::kGainDb.name.key, Kind::kNumber, &setting::kGainDb, &SourceSpec::gain_db},
    {"keyframes", Kind::kArray},
};
enum SourceKey { kName, kFile, kSignal, kDuration, kStart, kGainDb, kKeyframes };
static_assert(std::string_view(kSourceKeys[kSignal].name) == "signal" &&
              std::string_view(kSourceKeys[kKeyframes].name) == "keyframes");

// The time, then every control with a scene key, in the table's order.
constexpr auto kKeyframeKeys = [] {
  constexpr size_t kCount = 1 + [] {
    size_t n = 0;
    for (const session::Control& c : session::kControls) n += c.scene_key != nullptr;
    return n;
  }();
  std::array<Key, kCount> keys{};
  keys[0] = {setting::kTime.name.key, Kind::kNumber, &setting::kTime};
  size_t k = 1;
  for (size_t i = 0; i < session::kControlCount; ++i) {
    const session::Control& c = session::kControls[i];
    if (c.scene_key == nullptr) continue;
    keys[k++] = c.isToggle() ? Key{c.scene_key, Kind::kBoolean, nullptr, nullptr, nullptr, c.toggle}
                             : Key{c.scene_key, Kind::kNumber, &setting::kControls[i], nullptr, c.number};
  }
  return keys;
}();
enum KeyframeKey { kKeyframeTime };

// Edits (insertions, deletions, substitutions) from a to b, ignoring case.
size_t editDistance(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The key someone probably meant: one that begins with what they wrote or
// that it begins with ("gain" for "gain_db"), or one a slip or two away
// ("azimth"), where the slips are fewer than half the shorter name.
const char* nearestKey(std::string_view unknown, std::span<const Key> keys) {
  const char* best = nullptr;
  size_t best_cost = SIZE_MAX;
  for (const Key& key : keys) {
    const std::string_view name = key.name;
    const size_t shorter = std::min(name.size(), unknown.size());
    const size_t distance = editDistance(unknown, name);
    const bool prefix = shorter >= 3 && editDistance(unknown.substr(0, shorter), name.substr(0, shorter)) == 0;
    const bool slip = distance <= 2 && 2 * distance < shorter;
    if ((prefix || slip) && distance < best_cost) {
      best = key.name;
      best_cost = distance;
    }
  }
  return best;
}

// The keys an object has given so far, each with where it was given.
class GivenKeys {
 public:
  static constexpr size_t kMaxKeys = 32;

  void clear() { given_ = 0; }
  bool has(size_t key) const { return (given_ >> key) & 1u; }
  Position at(size_t key) const { return at_[key]; }
  void add(size_t key, Position p) {
    given_ |= uint32_t{1} << key;
    at_[key] = p;
  }

 private:
  uint32_t given_ = 0;
  Position at_[kMaxKeys];
};
static_assert(std::size(kKeyframeKeys) <= GivenKeys::kMaxKeys && std::size(kSourceKeys) <= GivenKeys::kMaxKeys);

// The JSON parser's events, read into a scene as they come (nlohmann's SAX
// interface). A scene nests one way only (the scene, its sources, a source,
// its keyframes, a keyframe), so where the parser is is one level, not a
// stack; anything at a place that takes no such value is an error at once.
class SceneHandler {
 public:
  SceneHandler(SceneText& text, std::string base_dir) : text_(text), base_dir_(std::move(base_dir)) {}

  Scene take() { return std::move(scene_); }

  bool start_object(std::size_t) {
    const Position here = text_.last();
    switch (level_) {
      case Level::kOutside:
        level_ = Level::kScene;
        return true;
      case Level::kSources:
        if (scene_.sources.size() == static_cast<size_t>(Limits::kMaxSources)) {
          text_.throwAt(here, "more than " + std::to_string(Limits::kMaxSources) + " sources");
        }
        source_ = Source{};
        source_.at = here;
        level_ = Level::kSource;
        return true;
      case Level::kKeyframes:
        keyframe_ = Frame{};
        keyframe_.at = here;
        if (!source_.spec.keyframes.empty()) keyframe_.keyframe.state = source_.spec.keyframes.back().state;
        level_ = Level::kKeyframe;
        return true;
      case Level::kScene:
        if (!expecting(Kind::kObject)) return wrongValue(here, "an object");
        listener_ = ListenerFrame{};
        listener_.at = here;
        key_ = nullptr;
        level_ = Level::kListener;
        return true;
      case Level::kListenerKeyframes:
        listener_frame_ = ListenerFrame{};
        listener_frame_.at = here;
        if (!scene_.listener.empty()) listener_frame_.keyframe.head = scene_.listener.back().head;
        level_ = Level::kListenerKeyframe;
        return true;
      default:
        return wrongValue(here, "an object");
    }
  }

  bool key(std::string& name) {
    const Position here = text_.valueStart();
    const std::span<const Key> keys = keysHere();
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return name == k.name; });
    if (found == keys.end()) {
      std::string what = "unknown key " + quotedText(name);
      if (const char* near = nearestKey(name, keys)) what += std::string(" (did you mean \"") + near + "\"?)";
      fail(here, what);
    }
    const auto index = static_cast<size_t>(found - keys.begin());
    GivenKeys& given = givenHere();
    if (given.has(index)) {
      const Position first = given.at(index);
      fail(here, "duplicate key " + quotedText(name) + " (first given at " + std::to_string(first.line) + ":" +
                     std::to_string(first.column) + ")");
    }
    given.add(index, here);
    key_ = &*found;
    key_at_ = here;
    return true;
  }

  bool end_object() {
    switch (level_) {
      case Level::kScene:
        if (!scene_given_.has(kSources)) fail(text_.last(), "sources is missing");
        level_ = Level::kDone;
        break;
      case Level::kSource:
        finishSource();
        level_ = Level::kSources;
        break;
      case Level::kListener:
        finishListener();
        level_ = Level::kScene;
        break;
      case Level::kListenerKeyframe:
        finishListenerKeyframe();
        level_ = Level::kListenerKeyframes;
        break;
      default:  // kKeyframe
        finishKeyframe();
        level_ = Level::kKeyframes;
        break;
    }
    key_ = nullptr;
    return true;
  }

  bool start_array(std::size_t) {
    const Position here = text_.last();
    if (key_ != nullptr && key_->kind == Kind::kArray) {
      level_ = level_ == Level::kScene      ? Level::kSources
               : level_ == Level::kListener ? Level::kListenerKeyframes
                                            : Level::kKeyframes;
      key_ = nullptr;
      return true;
    }
    return wrongValue(here, "an array");
  }

  bool end_array() {
    if (level_ == Level::kSources) {
      if (scene_.sources.empty()) fail(scene_given_.at(kSources), "sources must be a non-empty array");
      level_ = Level::kScene;
    } else if (level_ == Level::kListenerKeyframes) {
      if (scene_.listener.empty()) fail(listener_given_.at(kListenerKeyframes), "keyframes must be a non-empty array");
      level_ = Level::kListener;
    } else {
      if (source_.spec.keyframes.empty()) fail(source_given_.at(kKeyframes), "keyframes must be a non-empty array");
      level_ = Level::kSource;
    }
    return true;
  }

  bool number_integer(json::number_integer_t value) { return number(static_cast<double>(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return number(static_cast<double>(value)); }
  bool number_float(json::number_float_t value, const json::string_t&) { return number(value); }

  bool boolean(bool value) {
    if (!expecting(Kind::kBoolean)) return wrongValue(text_.valueStart(), value ? "true" : "false");
    keyframe_.keyframe.state.*(key_->state_switch) = value;
    key_ = nullptr;
    return true;
  }

  bool string(json::string_t& value) {
    if (!expecting(Kind::kString)) return wrongValue(text_.valueStart(), "a string");
    // One set for the whole scene, relative to the scene file's folder.
    if (level_ == Level::kScene && key_ == &kSceneKeys[kHrtf]) {
      if (value.empty()) fail(key_at_, "hrtf is empty");
      const std::filesystem::path path = value;
      scene_.hrtf = path.is_absolute() || base_dir_.empty() ? value : (std::filesystem::path(base_dir_) / path).string();
    }
    if (level_ == Level::kSource) {
      switch (static_cast<SourceKey>(key_ - kSourceKeys)) {
        case kName:
          source_.spec.name = value;
          break;
        case kFile:
          if (value.empty()) fail(key_at_, "file is empty");
          source_.spec.file = value;
          break;
        default:  // kSignal
          source_.spec.signal = testSignalFromName(value);
          if (source_.spec.signal == TestSignal::kNone) {
            fail(key_at_, "unknown signal " + quotedText(value) + " (noise, sweep or clicks)");
          }
      }
    }
    key_ = nullptr;
    return true;
  }

  bool null() { return wrongValue(text_.valueStart(), "null"); }
  bool binary(json::binary_t&) { return wrongValue(text_.valueStart(), "binary data"); }

  bool parse_error(std::size_t count, const std::string& last_read, const nlohmann::detail::exception& e) {
    const Position here = text_.at(count);
    // A number too large for a double: the one way JSON spells infinity.
    if (e.id == 406) {
      const std::string what = key_ != nullptr ? std::string(key_->name) + " is" : "a number is";
      fail(text_.valueStart(), what + " too large for a double (values must be finite numbers)");
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 5:
    // syntax error while parsing value - invalid literal; last read: '...'":
    // the reason, and a short excerpt of what was read.
    std::string why = e.what();
    const size_t colon = why.find(": ", why.find("column"));
    if (colon != std::string::npos) why = why.substr(colon + 2);
    const size_t read = why.find("; last read:");
    if (read != std::string::npos) {
      const size_t from = last_read.size() > kExcerptBytes ? last_read.size() - kExcerptBytes : 0;
      why = why.substr(0, read) + "; last read: " + (from > 0 ? "..." : "") + quotedText(last_read.substr(from));
    }
    text_.throwAt(here, "malformed JSON: " + why);
  }

 private:
  enum class Level {
    kOutside,
    kScene,
    kSources,
    kSource,
    kKeyframes,
    kKeyframe,
    kListener,
    kListenerKeyframes,
    kListenerKeyframe,
    kDone
  };

  struct Source {
    SourceSpec spec;
    Position at;  // of its opening brace
  };
  struct Frame {
    Keyframe keyframe;
    Position at;
  };
  struct ListenerFrame {
    ListenerKeyframe keyframe;
    Position at;
  };

  std::span<const Key> keysHere() const {
    if (level_ == Level::kScene) return kSceneKeys;
    if (level_ == Level::kSource) return kSourceKeys;
    if (level_ == Level::kListener) return kListenerKeys;
    if (level_ == Level::kListenerKeyframe) return kListenerKeyframeKeys;
    return kKeyframeKeys;
  }
  GivenKeys& givenHere() {
    if (level_ == Level::kScene) return scene_given_;
    if (level_ == Level::kSource) return source_given_;
    if (level_ == Level::kListener) return listener_given_;
    if (level_ == Level::kListenerKeyframe) return listener_keyframe_given_;
    return keyframe_given_;
  }
  bool inListener() const {
    return level_ == Level::kListener || level_ == Level::kListenerKeyframes || level_ == Level::kListenerKeyframe;
  }
  std::string listenerKeyframeLabel() const { return "keyframe " + std::to_string(scene_.listener.size() + 1); }

  // "source 2 \"Ben\", keyframe 3", or "listener, keyframe 2", for what is
  // being read now.
  std::string subject() const {
    if (inListener()) {
      return level_ == Level::kListenerKeyframe ? "listener, " + listenerKeyframeLabel() : std::string("listener");
    }
    if (level_ != Level::kSource && level_ != Level::kKeyframes && level_ != Level::kKeyframe) return {};
    std::string text = sourceLabel(scene_.sources.size(), source_.spec.name);
    if (level_ == Level::kKeyframe) text += ", " + keyframeLabel();
    return text;
  }
  std::string keyframeLabel() const { return "keyframe " + std::to_string(source_.spec.keyframes.size() + 1); }
  // Where p is in the file, with what is being read there.
  std::string place(Position p) const {
    const std::string about = subject();
    return text_.where(p) + (about.empty() ? "" : ": " + about);
  }
  struct Place {
    const SceneHandler* reader;
    Position at;
    std::string operator()() const { return reader->place(at); }
  };
  [[noreturn]] void fail(Position p, const std::string& what) const { throw RenderError(place(p) + ": " + what); }

  bool expecting(Kind kind) const { return key_ != nullptr && key_->kind == kind; }

  // A value where the scene takes another kind, or none at all.
  bool wrongValue(Position p, const char* what) const {
    if (level_ == Level::kOutside) fail(p, "expected an object, not " + std::string(what));
    if (level_ == Level::kSources) {
      fail(p, sourceLabel(scene_.sources.size(), "") + " must be an object, not " + what);
    }
    if (level_ == Level::kKeyframes) {
      fail(p, keyframeLabel() + " must be an object, not " + what);
    }
    if (level_ == Level::kListenerKeyframes) {
      fail(p, listenerKeyframeLabel() + " must be an object, not " + what);
    }
    static constexpr const char* kNeeds[] = {"a number", "true or false", "a string", "a non-empty array",
                                             "an object"};
    fail(key_at_, std::string(key_->name) + " must be " + kNeeds[static_cast<int>(key_->kind)]);
  }

  bool number(double value) {
    if (!expecting(Kind::kNumber)) return wrongValue(text_.valueStart(), "a number");
    const double v = checked(*key_->range, value, Origin::inFile(Place{this, key_at_}));
    if (level_ == Level::kSource) {
      source_.spec.*(key_->source_number) = v;
    } else if (level_ == Level::kListener) {
      listener_.keyframe.head.*(key_->head_number) = static_cast<float>(v);
    } else if (level_ == Level::kListenerKeyframe) {
      if (key_ == &kListenerKeyframeKeys[kKeyframeTime]) {
        listener_frame_.keyframe.time_s = v;
      } else {
        listener_frame_.keyframe.head.*(key_->head_number) = static_cast<float>(v);
      }
    } else if (key_ == &kKeyframeKeys[kKeyframeTime]) {
      keyframe_.keyframe.time_s = v;
    } else {
      keyframe_.keyframe.state.*(key_->state_number) = static_cast<float>(v);
    }
    key_ = nullptr;
    return true;
  }

  void finishKeyframe() {
    if (!keyframe_given_.has(kKeyframeTime)) fail(keyframe_.at, "time is missing");
    std::vector<Keyframe>& list = source_.spec.keyframes;
    const Place at{this, keyframe_.at};
    checkKeyframe(list.empty() ? nullptr : &list.back(), keyframe_.keyframe, Origin::inFile(at), scene_.warnings);
    list.push_back(keyframe_.keyframe);
    keyframe_given_.clear();
  }

  void finishListenerKeyframe() {
    if (!listener_keyframe_given_.has(kKeyframeTime)) fail(listener_frame_.at, "time is missing");
    const ListenerKeyframe& k = listener_frame_.keyframe;
    if (!scene_.listener.empty() && !(k.time_s > scene_.listener.back().time_s)) {
      const Place at{this, listener_frame_.at};
      throw RenderError(Origin::inFile(at).say("keyframes out of order (time " + shortest(k.time_s) +
                                               " s does not follow " + shortest(scene_.listener.back().time_s) +
                                               " s)"));
    }
    scene_.listener.push_back(k);
    listener_keyframe_given_.clear();
  }

  // Constant angles, or keyframes: not both.
  void finishListener() {
    if (listener_given_.has(kListenerKeyframes)) {
      for (size_t key = 0; key < kListenerKeyframes; ++key) {
        if (listener_given_.has(key)) {
          fail(listener_given_.at(key), std::string(kListenerKeys[key].name) +
                                            " and keyframes both given: constant angles, or keyframes of them");
        }
      }
    } else {
      scene_.listener.push_back(listener_.keyframe);
    }
    listener_given_.clear();
  }

  static std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
  }

  void finishSource() {
    SourceSpec& spec = source_.spec;
    const bool file = source_given_.has(kFile), signal = source_given_.has(kSignal);
    if (file == signal) fail(source_.at, "give exactly one of \"file\" and \"signal\"");
    if (file) {
      const std::filesystem::path path = pathOf(spec.file);
      if (!path.is_absolute() && !base_dir_.empty() && path != "-") {
        spec.file = nameOf(pathOf(base_dir_) / path);
      }
      if (source_given_.has(kDuration)) fail(source_given_.at(kDuration), "duration applies to a test signal only");
    } else if (!source_given_.has(kDuration)) {
      fail(source_.at, "a test signal needs a duration");
    }
    if (!source_given_.has(kKeyframes)) spec.keyframes.push_back(Keyframe{});
    if (spec.name.empty()) spec.name = sourceLabel(scene_.sources.size(), "");
    scene_.sources.push_back(std::move(spec));
    source_given_.clear();
  }

  SceneText& text_;
  std::string base_dir_;
  Scene scene_;
  Level level_ = Level::kOutside;
  const Key* key_ = nullptr;  // whose value comes next
  Position key_at_;
  GivenKeys scene_given_, source_given_, keyframe_given_, listener_given_, listener_keyframe_given_;
  Source source_;
  Frame keyframe_;
  ListenerFrame listener_, listener_frame_;
};

Scene readScene(std::streambuf& in, const std::string& origin, const std::string& base_dir) {
  SceneText text(in, origin);
  SceneHandler handler(text, base_dir);
  json::sax_parse(text.begin(), SceneText::end(), &handler);
  return handler.take();
}

}  // namespace

Scene parseScene(const std::string& text, const std::string& origin, const std::string& base_dir) {
  std::stringbuf in(text, std::ios::in);
  return readScene(in, origin, base_dir);
}

Scene loadScene(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(pathOf(path), error)) throw RenderError(path + ": no such file");
  if (std::filesystem::is_directory(pathOf(path), error)) throw RenderError(path + ": is a folder, not a scene file");
  std::ifstream in(pathOf(path), std::ios::binary);
  if (!in) throw RenderError(path + ": cannot be read");
  return readScene(*in.rdbuf(), path, nameOf(pathOf(path).parent_path()));
}

}  // namespace velto::render
