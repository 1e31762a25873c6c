// Reading scene files: what a scene may hold, what a keyframe inherits, and
// how a file that is no scene is refused.
#include "SceneReader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

#include "RenderError.h"

namespace {

using velto::render::parseScene;
using velto::render::RenderError;
using velto::render::SourceState;

TEST(SceneParsing, AKeyframeKeepsThePreviousKeyframesValuesItLeavesOut) {
  const auto scene = parseScene(R"({"sources": [{"signal": "noise", "duration": 1, "keyframes": [
      {"time": 0, "azimuth": 40, "distance": 3, "reverb": true, "reverb_gain": 0.25},
      {"time": 2, "azimuth": 80}]}]})",
                                "s.json", "");
  const SourceState last = scene.sources[0].keyframes[1].state;
  EXPECT_FLOAT_EQ(last.azimuth_deg, 80.0f);
  EXPECT_FLOAT_EQ(last.distance_m, 3.0f);
  EXPECT_TRUE(last.reverb);
  EXPECT_FLOAT_EQ(last.reverb_gain, 0.25f);
}

TEST(SceneParsing, ASourceWithoutKeyframesGetsTheModuleDefaults) {
  const auto scene = parseScene(R"({"sources": [{"signal": "clicks", "duration": 1}]})", "s.json", "");
  const SourceState s = scene.sources[0].stateAt(0.5);
  EXPECT_FLOAT_EQ(s.azimuth_deg, 0.0f);
  EXPECT_FLOAT_EQ(s.distance_m, 1.0f);
  EXPECT_FLOAT_EQ(s.mask_angle_deg, 180.0f);
  EXPECT_FALSE(s.reverb);
  EXPECT_FALSE(s.blur);
  EXPECT_TRUE(s.air_absorption);
}

TEST(SceneParsing, RelativeAudioFilesAreTakenFromTheScenesFolder) {
  const auto scene = parseScene(R"({"sources": [{"file": "talk.wav"}, {"file": "/abs/x.wav"}]})", "s.json",
                                "scenes/room");
  // As paths: Windows joins them with its own separator.
  EXPECT_EQ(std::filesystem::path(scene.sources[0].file), std::filesystem::path("scenes/room/talk.wav"));
  EXPECT_EQ(scene.sources[1].file, "/abs/x.wav");
}

// One listener's HRTF set for the whole scene, found as its audio files are.
TEST(SceneParsing, TheHrtfSetIsTakenFromTheScenesFolder) {
  const auto relative = parseScene(R"({"hrtf": "heads/me.sofa", "sources": [{"file": "talk.wav"}]})", "s.json",
                                   "scenes/room");
  EXPECT_EQ(std::filesystem::path(relative.hrtf), std::filesystem::path("scenes/room/heads/me.sofa"));
  const auto absolute = parseScene(R"({"sources": [{"file": "talk.wav"}], "hrtf": "/sets/me.sofa"})", "s.json", "x");
  EXPECT_EQ(absolute.hrtf, "/sets/me.sofa");
  EXPECT_EQ(parseScene(R"({"sources": [{"file": "talk.wav"}]})", "s.json", "x").hrtf, "");
  for (const char* bad : {R"({"hrtf": "", "sources": [{"file": "a.wav"}]})", R"({"hrtf": 3, "sources": [{"file": "a.wav"}]})"}) {
    try {
      parseScene(bad, "s.json", "");
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("s.json:1:2: hrtf "), std::string::npos) << e.what();
    }
  }
}

TEST(SceneParsing, MalformedJsonNamesLineAndColumnOfTheFault) {
  try {
    parseScene("{\n  \"sources\": [\n    {,\n", "s.json", "");
    FAIL() << "accepted malformed JSON";
  } catch (const RenderError& e) {
    // The stray comma is the sixth character of the third line.
    EXPECT_EQ(std::string(e.what()).rfind("s.json:3:6: malformed JSON", 0), 0u) << e.what();
  }
}

TEST(SceneParsing, EqualKeyframeTimesAreOutOfOrder) {
  EXPECT_THROW(parseScene(R"({"sources": [{"signal": "noise", "duration": 1,
                             "keyframes": [{"time": 1}, {"time": 1}]}]})",
                          "s.json", ""),
               RenderError);
}

// Scene files as an attacker or a careless user writes them: each is refused
// at once, with the position of the token that shows it and a short message,
// and nothing of the file reaches the terminal as a control character.
struct RefusedCase {
  const char* name;
  std::string text;
  std::string message;  // the whole message
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedScene : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedScene, SaysWhereAndWhyInOneShortLine) {
  const RefusedCase& c = GetParam();
  try {
    parseScene(c.text, "s.json", "");
    FAIL() << "accepted";
  } catch (const RenderError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

const std::string kNoise = R"({"signal": "noise", "duration": 1)";

// n sources of noise, comma-separated.
std::string noiseSources(size_t n) {
  std::string text = kNoise + "}";
  for (size_t i = 1; i < n; ++i) text += ", " + kNoise + "}";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedScene,
    ::testing::Values(
        // 100000 brackets once overflowed the stack of a recursive tree; no
        // tree is built now, and the first bracket a scene has no place for
        // ends the reading.
        RefusedCase{"DeepNestingInTheSources",
                    R"({"sources":)" + std::string(100000, '[') + std::string(100000, ']') + R"(, "x": 1})",
                    "s.json:1:13: source 1 must be an object, not an array"},
        RefusedCase{"DeepNestingAtTheTop", std::string(100000, '[') + std::string(100000, ']'),
                    "s.json:1:1: expected an object, not an array"},
        RefusedCase{"DeepNestingInAKeyframe",
                    R"({"sources": [)" + kNoise + R"(, "keyframes": [{"time": 0, "azimuth": )" +
                        std::string(100000, '[') + std::string(100000, ']') + "}]}]}",
                    "s.json:1:75: source 1, keyframe 1: azimuth must be a number"},
        // Reading stops at the 65th source, not at the end of the file.
        RefusedCase{"SixtyFiveSourcesAndAnUnfinishedFile",
                    R"({"sources": [)" + noiseSources(65) + ", {", "s.json:1:2318: more than 64 sources"},
        // Keys once given twice were both taken, the later winning (and a
        // discarded "sources" gave its keyframes to the one kept).
        RefusedCase{"DuplicateSources",
                    R"({"sources": [)" + kNoise + R"(, "keyframes": [{"time": 0, "azimuth": 90}]}],
                        "sources": [{"signal": "clicks", "duration": 1}]})",
                    "s.json:2:25: duplicate key \"sources\" (first given at 1:2)"},
        RefusedCase{"DuplicateSourceKey", R"({"sources": [)" + kNoise + R"(, "gain_db": 1, "gain_db": 2}]})",
                    "s.json:1:63: source 1: duplicate key \"gain_db\" (first given at 1:49)"},
        RefusedCase{"DuplicateKeyframeKey",
                    R"({"sources": [)" + kNoise + R"(, "keyframes": [{"time": 0, "time": 1}]}]})",
                    "s.json:1:75: source 1, keyframe 1: duplicate key \"time\" (first given at 1:64)"},
        // A message quotes the file's text as JSON writes it: ESC, the C1
        // CSI (U+009B), a line end and quotes are never sent raw.
        RefusedCase{"ControlCharactersInAKey", R"({"sources": [)" + kNoise + R"(, "\u001b[2J\u009b\n\"": 1}]})",
                    R"(s.json:1:49: source 1: unknown key "\u001b[2J\u009b\n\"")"},
        RefusedCase{"ControlCharactersInANameAndASignal",
                    R"({"sources": [{"name": "\u0007bell", "signal": "\u001b]0;title\u0007", "duration": 1}]})",
                    R"(s.json:1:37: source 1 "\u0007bell": unknown signal "\u001b]0;title\u0007" (noise, sweep or clicks))"},
        // What the parser read is shown as a short excerpt, however much was read.
        RefusedCase{"MuchWhitespaceThenJunk", "{\"sources\": [" + std::string(1000000, ' ') + "junk]}",
                    "s.json:1:1000014: malformed JSON: syntax error while parsing value - invalid literal; "
                    "last read: \"\\\"sources\\\": [ j\""},
        RefusedCase{"ALongJunkNumber", R"({"sources": [{"signal": "noise", "duration": 0.)" + std::string(1000, '1') + "x}]}",
                    "s.json:1:1048: malformed JSON: syntax error while parsing object - invalid literal; "
                    "last read: ...\"11111111111111111111111x\""},
        // JSON has no infinity, but a number too large for a double is one.
        RefusedCase{"ANumberTooLargeForADouble",
                    R"({"sources": [)" + kNoise + R"(, "keyframes": [{"time": 0, "azimuth": 1e400}]}]})",
                    "s.json:1:86: source 1, keyframe 1: azimuth is too large for a double (values must be finite "
                    "numbers)"},
        RefusedCase{"AValueLongerThanAnyScenesHolds",
                    R"({"sources": [{"name": ")" + std::string(70000, 'a') + R"("}]})",
                    "s.json:1:23: a value longer than 65536 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// "sources[1]: unknown key" counted from zero and left the user to guess:
// a source is named as a person counts, with its name, and the key meant is
// suggested where one is near enough.
struct KeyCase {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class UnknownKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(UnknownKey, NamesTheSourceAndSuggestsTheNearestKey) {
  const KeyCase& c = GetParam();
  try {
    parseScene(c.text, "s.json", "");
    FAIL() << "accepted";
  } catch (const RenderError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownKey,
    ::testing::Values(
        KeyCase{"ABeginningOfTheKey",
                R"({"sources": [)" + kNoise + R"(}, {"name": "Ben", "signal": "noise", "gain": -6}]})",
                R"(s.json:1:85: source 2 "Ben": unknown key "gain" (did you mean "gain_db"?))"},
        KeyCase{"ASlip", R"({"sources": [)" + kNoise + R"(, "keyframes": [{"time": 0, "elevaton": 3}]}]})",
                R"(s.json:1:75: source 1, keyframe 1: unknown key "elevaton" (did you mean "elevation"?))"},
        KeyCase{"ACaseSlip", R"({"Sources": []})", R"(s.json:1:2: unknown key "Sources" (did you mean "sources"?))"},
        KeyCase{"NothingNear", R"({"sources": [)" + kNoise + R"(, "colour": "red"}]})",
                R"(s.json:1:49: source 1: unknown key "colour")"},
        // Two slips in four letters is another word, not a slip.
        KeyCase{"AnotherWord", R"({"sources": [)" + kNoise + R"(, "keyframes": [{"time": 0, "name": "x"}]}]})",
                R"(s.json:1:75: source 1, keyframe 1: unknown key "name")"}),
    [](const auto& info) { return std::string(info.param.name); });

// The listener's head: constant angles, or keyframes of them, each
// keyframe keeping the angles it leaves out; no listener faces ahead.
TEST(SceneParsing, TheListenerIsConstantAnglesOrKeyframes) {
  const auto none = parseScene(R"({"sources": [)" + kNoise + R"(}]})", "s.json", "");
  EXPECT_TRUE(none.listener.empty());
  const auto still = parseScene(R"({"listener": {"yaw": 30, "roll": -10}, "sources": [)" + kNoise + R"(}]})",
                                "s.json", "");
  ASSERT_EQ(still.listener.size(), 1u);
  EXPECT_EQ(still.listener[0].time_s, 0.0);
  EXPECT_EQ(still.listener[0].head.yaw_deg, 30.0f);
  EXPECT_EQ(still.listener[0].head.pitch_deg, 0.0f);
  EXPECT_EQ(still.listener[0].head.roll_deg, -10.0f);
  const auto moving = parseScene(R"({"sources": [)" + kNoise + R"(}], "listener": {"keyframes": [
      {"time": 0, "pitch": 20}, {"time": 1, "yaw": -45}, {"time": 2.5, "pitch": -5, "roll": 90}]}})",
                                 "s.json", "");
  ASSERT_EQ(moving.listener.size(), 3u);
  EXPECT_EQ(moving.listener[1].head.pitch_deg, 20.0f);
  EXPECT_EQ(moving.listener[1].head.yaw_deg, -45.0f);
  EXPECT_EQ(moving.listener[2].time_s, 2.5);
  EXPECT_EQ(moving.listener[2].head.yaw_deg, -45.0f);
  EXPECT_EQ(moving.listener[2].head.roll_deg, 90.0f);
}

TEST(SceneParsing, AListenerThatIsNeitherIsRefusedWithWhereAndWhy) {
  const struct {
    std::string text, message;
  } cases[] = {
      {R"({"listener": {"yaw": 10, "keyframes": [{"time": 0}]}, "sources": [)" + kNoise + "}]}",
       "s.json:1:15: listener: yaw and keyframes both given: constant angles, or keyframes of them"},
      {R"({"listener": {"keyframes": [{"time": 1}, {"time": 1}]}, "sources": [)" + kNoise + "}]}",
       "s.json:1:42: listener, keyframe 2: keyframes out of order (time 1 s does not follow 1 s)"},
      {R"({"listener": {"keyframes": [{"yaw": 3}]}, "sources": [)" + kNoise + "}]}",
       "s.json:1:29: listener, keyframe 1: time is missing"},
      {R"({"listener": {"pitch": 95}, "sources": [)" + kNoise + "}]}",
       "s.json:1:15: listener: pitch = 95 is outside [-90, 90]"},
      {R"({"listener": {"yawn": 5}, "sources": [)" + kNoise + "}]}",
       R"(s.json:1:15: listener: unknown key "yawn" (did you mean "yaw"?))"},
      {R"({"listener": [], "sources": [)" + kNoise + "}]}", "s.json:1:2: listener must be an object"},
      {R"({"listener": {"keyframes": []}, "sources": [)" + kNoise + "}]}",
       "s.json:1:15: listener: keyframes must be a non-empty array"},
  };
  for (const auto& c : cases) {
    try {
      parseScene(c.text, "s.json", "");
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const RenderError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SceneParsing, AnUnnamedSourceIsCalledAsAPersonCountsIt) {
  const auto scene = parseScene(R"({"sources": [{"signal": "noise", "duration": 1}, {"file": "a.wav"}]})", "s.json", "");
  EXPECT_EQ(scene.sources[0].name, "source 1");
  EXPECT_EQ(scene.sources[1].name, "source 2");
}

}  // namespace
