// The scene model of velto-render: keyframe interpolation and what the
// parser accepts. The messages users see are checked end to end in
// VeltoRenderTest; here the rules behind them.
#include <gtest/gtest.h>

#include <string>

#include "RenderError.h"
#include "Scene.h"
#include "SceneReader.h"

namespace {

using velto::render::Keyframe;
using velto::render::parseScene;
using velto::render::RenderError;
using velto::render::SourceSpec;
using velto::render::SourceState;

SourceSpec twoKeyframes(const SourceState& a, const SourceState& b) {
  SourceSpec spec;
  spec.keyframes = {Keyframe{1.0, a}, Keyframe{3.0, b}};
  return spec;
}

SourceState at(float azimuth) {
  SourceState s;
  s.azimuth = azimuth;
  return s;
}

struct TurnCase {
  float from, to;
  double fraction;
  float expected;  // degrees in [0, 360)
};

class AzimuthInterpolation : public ::testing::TestWithParam<TurnCase> {};

TEST_P(AzimuthInterpolation, TakesTheShorterWayRound) {
  const TurnCase c = GetParam();
  const SourceSpec spec = twoKeyframes(at(c.from), at(c.to));
  EXPECT_NEAR(spec.stateAt(1.0 + 2.0 * c.fraction).azimuth, c.expected, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AzimuthInterpolation,
                         ::testing::Values(TurnCase{350, 10, 0.5, 0},      // through the front, not round the back
                                           TurnCase{10, 350, 0.25, 5},
                                           TurnCase{0, 90, 0.5, 45},
                                           TurnCase{-90, 90, 0.5, 0},      // -90 is 270: half way is ahead
                                           TurnCase{300, 60, 0.5, 0},
                                           TurnCase{120, 250, 0.5, 185}));  // behind the listener

TEST(SceneInterpolation, HoldsTheFirstAndLastKeyframesOutsideTheirSpan) {
  SourceState a = at(30), b = at(60);
  a.distance = 2.0f;
  b.distance = 4.0f;
  const SourceSpec spec = twoKeyframes(a, b);
  EXPECT_FLOAT_EQ(spec.stateAt(0.0).distance, 2.0f);
  EXPECT_FLOAT_EQ(spec.stateAt(2.0).distance, 3.0f);
  EXPECT_FLOAT_EQ(spec.stateAt(10.0).distance, 4.0f);
  EXPECT_FLOAT_EQ(spec.stateAt(10.0).azimuth, 60.0f);
}

TEST(SceneInterpolation, SwitchesHoldUntilTheNextKeyframe) {
  SourceState a, b;
  b.reverb = true;
  b.blur = true;
  b.air_absorption = false;
  const SourceSpec spec = twoKeyframes(a, b);
  EXPECT_FALSE(spec.stateAt(2.99).reverb);
  EXPECT_TRUE(spec.stateAt(2.99).air_absorption);
  EXPECT_TRUE(spec.stateAt(3.0).reverb);
  EXPECT_TRUE(spec.stateAt(3.0).blur);
  EXPECT_FALSE(spec.stateAt(3.0).air_absorption);
}

TEST(SceneInterpolation, ManyKeyframesInterpolateBetweenTheTwoAroundEachTime) {
  // Uneven spacing, so no search can guess an index from the time.
  SourceSpec many;
  double t = 0.0;
  for (int i = 0; i < 5000; ++i) {
    SourceState s = at(static_cast<float>((i * 37) % 360));
    s.distance = 1.0f + static_cast<float>(i % 7);
    many.keyframes.push_back(Keyframe{t, s});
    t += 0.001 * (1 + i % 5);
  }
  const double end = many.keyframes.back().time_s;
  for (int k = 0; k <= 20000; ++k) {
    const double time = end * k / 20000.0;
    // The pair around time, found by walking the list: the reference.
    size_t next = 1;
    while (next + 1 < many.keyframes.size() && many.keyframes[next].time_s <= time) ++next;
    const SourceState got = many.stateAt(time);
    const SourceState want =
        twoKeyframes(many.keyframes[next - 1].state, many.keyframes[next].state)
            .stateAt(1.0 + 2.0 * (time - many.keyframes[next - 1].time_s) /
                               (many.keyframes[next].time_s - many.keyframes[next - 1].time_s));
    ASSERT_NEAR(got.azimuth, want.azimuth, 1e-3) << "at " << time;
    ASSERT_NEAR(got.distance, want.distance, 1e-5) << "at " << time;
  }
  // On a keyframe, its own values exactly.
  for (size_t i : {size_t{1}, size_t{2500}, size_t{4998}}) {
    EXPECT_EQ(many.stateAt(many.keyframes[i].time_s).azimuth, many.keyframes[i].state.azimuth);
  }
}

TEST(SceneParsing, AKeyframeKeepsThePreviousKeyframesValuesItLeavesOut) {
  const auto scene = parseScene(R"({"sources": [{"signal": "noise", "duration": 1, "keyframes": [
      {"time": 0, "azimuth": 40, "distance": 3, "reverb": true, "reverb_gain": 0.25},
      {"time": 2, "azimuth": 80}]}]})",
                                "s.json", "");
  const SourceState last = scene.sources[0].keyframes[1].state;
  EXPECT_FLOAT_EQ(last.azimuth, 80.0f);
  EXPECT_FLOAT_EQ(last.distance, 3.0f);
  EXPECT_TRUE(last.reverb);
  EXPECT_FLOAT_EQ(last.reverb_gain, 0.25f);
}

TEST(SceneParsing, ASourceWithoutKeyframesGetsTheModuleDefaults) {
  const auto scene = parseScene(R"({"sources": [{"signal": "clicks", "duration": 1}]})", "s.json", "");
  const SourceState s = scene.sources[0].stateAt(0.5);
  EXPECT_FLOAT_EQ(s.azimuth, 0.0f);
  EXPECT_FLOAT_EQ(s.distance, 1.0f);
  EXPECT_FLOAT_EQ(s.mask_angle, 180.0f);
  EXPECT_FALSE(s.reverb);
  EXPECT_FALSE(s.blur);
  EXPECT_TRUE(s.air_absorption);
}

TEST(SceneParsing, RelativeAudioFilesAreTakenFromTheScenesFolder) {
  const auto scene = parseScene(R"({"sources": [{"file": "talk.wav"}, {"file": "/abs/x.wav"}]})", "s.json",
                                "scenes/room");
  EXPECT_EQ(scene.sources[0].file, "scenes/room/talk.wav");
  EXPECT_EQ(scene.sources[1].file, "/abs/x.wav");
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

}  // namespace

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

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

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

TEST(SceneParsing, AnUnnamedSourceIsCalledAsAPersonCountsIt) {
  const auto scene = parseScene(R"({"sources": [{"signal": "noise", "duration": 1}, {"file": "a.wav"}]})", "s.json", "");
  EXPECT_EQ(scene.sources[0].name, "source 1");
  EXPECT_EQ(scene.sources[1].name, "source 2");
}
