// The command line builds the one source's state through the checks a
// scene's keyframe takes: the same ranges, on the number as written (before
// it becomes the module's float), with the same words.
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderError.h"
#include "SceneReader.h"

namespace {

using velto::render::parseOptions;
using velto::render::parseScene;
using velto::render::RenderError;

// Feeds one value through both ways into the program, the command line and a scene's JSON, and
// compares the outcomes. fromCommandLine and fromScene each turn a case into a complete input and
// return the error's text, with an empty string for a value that was taken. The test then needs
// only those two strings, so a RenderError with an empty message would count as acceptance.
struct ValueCase {
  const char* option;
  const char* key;    // in a keyframe, or the source's "duration"
  const char* value;
  bool accepted;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.option << " " << c.value; }

// The message, or empty when the value is taken.
std::string fromCommandLine(const ValueCase& c) {
  std::vector<std::string> args{"velto-render", "--signal", "noise", c.option, c.value, "-o", "out.wav"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must outlive the call and must not grow or
  // change once these pointers are taken.
  for (std::string& a : args) argv.push_back(a.data());
  try {
    EXPECT_TRUE(parseOptions(static_cast<int>(argv.size()), argv.data()).options.has_value());
    return {};
  } catch (const RenderError& e) {
    return e.what();
  }
}

std::string fromScene(const ValueCase& c) {
  const std::string value = c.value;
  const std::string key = c.key;
  // The value is pasted in without quotes, so the reader meets the digits exactly as the case
  // spells them. duration belongs to the source; any other key goes into a keyframe at time 0 that
  // also turns the reverb on.
  const std::string text =
      key == "duration"
          ? R"({"sources": [{"signal": "noise", "duration": )" + value + "}]}"
          : R"({"sources": [{"signal": "noise", "duration": 1, "keyframes": [{"time": 0, "reverb": true, ")" + key +
                "\": " + value + "}]}]}";
  try {
    parseScene(text, "s.json", "");
    return {};
  } catch (const RenderError& e) {
    return e.what();
  }
}

class TheCommandLineAndASceneFile : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TheCommandLineAndASceneFile, TakeAndRefuseTheSameValuesInTheSameWords) {
  const ValueCase& c = GetParam();
  const std::string option = fromCommandLine(c), scene = fromScene(c);
  EXPECT_EQ(option.empty(), c.accepted) << option;
  EXPECT_EQ(scene.empty(), c.accepted) << scene;
  // Both messages are empty for an accepted value, which leaves no words to compare.
  if (c.accepted) return;
  // "--azimuth 360.00001 is outside [-360, 360]", "azimuth = 360.00001 is outside [-360, 360]"
  const std::string why = std::string(c.value) + " is outside ";
  // These two checks must stop the test, since substr throws when it is given npos as its start.
  ASSERT_NE(option.find(std::string(c.option) + " " + why), std::string::npos) << option;
  ASSERT_NE(scene.find(std::string(c.key) + " = " + why), std::string::npos) << scene;
  // The texts before the value differ by design, "--azimuth " against "azimuth = ", so the
  // comparison starts at the value and runs to the end of both messages.
  EXPECT_EQ(option.substr(option.find(why)), scene.substr(scene.find(why)));
}

// Bounds that are allowed stand next to values just past them. Floats slightly above 1 lie about
// 1.2e-7 apart, so 1.00000001 would turn into exactly 1 and pass if it were checked after the
// conversion.
INSTANTIATE_TEST_SUITE_P(Cases, TheCommandLineAndASceneFile,
                         ::testing::Values(ValueCase{"--azimuth", "azimuth", "360", true},
                                           ValueCase{"--azimuth", "azimuth", "360.00001", false},  // 360 as a float
                                           ValueCase{"--azimuth", "azimuth", "-360.00001", false},
                                           ValueCase{"--elevation", "elevation", "-90", true},
                                           ValueCase{"--elevation", "elevation", "90.000001", false},
                                           ValueCase{"--distance", "distance", "0.001", true},
                                           ValueCase{"--distance", "distance", "0", false},
                                           ValueCase{"--distance", "distance", "1000.00001", false},
                                           ValueCase{"--mask-angle", "mask_angle", "-360", true},
                                           ValueCase{"--mask-angle", "mask_angle", "360.000001", false},
                                           ValueCase{"--reverb", "reverb_gain", "1", true},
                                           ValueCase{"--reverb", "reverb_gain", "1.00000001", false},
                                           ValueCase{"--duration", "duration", "14400", true},
                                           ValueCase{"--duration", "duration", "0", false},
                                           ValueCase{"--duration", "duration", "14400.001", false}));

}  // namespace
