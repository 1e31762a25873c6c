// velto-render with a listener's own HRTF set (--hrtf, a scene's "hrtf"), on
// the SOFA sets the tests make (support/make_sofa_sets.py) and the KEMAR
// file the built-in table is baked from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolHarness.h"
#include "data/hrir/SofaSet.h"
#include "support/ExpectCues.h"
#include "support/InterauralCues.h"

namespace {

using namespace velto_render_test;

std::string setPath(const std::string& name) {
  const char* folder = std::getenv("VELTO_SOFA_SETS");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

class ListenerHrtfTest : public ToolTest {};

// Noise from 90 and 270 degrees on the spherical head comes out with the
// model's delay (37 samples at 48 kHz) to within a sample and its octave
// level differences to within 1 dB, measured on the model's own responses
// the same way; the summary names the file and its grid.
TEST_F(ListenerHrtfTest, TheSphericalHeadGivesTheModelsDelayAndLevelDifferences) {
  const velto::data::hrir::SofaSet sofa(setPath("sphere-44k1.sofa"));
  for (const char* azimuth : {"90", "270"}) {
    SCOPED_TRACE(azimuth);
    const ToolRun r = run({"--signal", "noise", "--duration", "2", "--azimuth", azimuth, "--hrtf",
                           setPath("sphere-44k1.sofa"), "-o", "head.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("; HRTF sphere-44k1.sofa: 1226 directions, elevation -90.0 to 90.0 degrees, 256 taps at 44.1 kHz"),
              std::string::npos)
        << r.out;
    const Stereo s = read("head.wav");
    // The settled part of the noise: from 0.5 s to its end at 2 s.
    const size_t from = kRate / 2, to = 2 * kRate;
    ASSERT_GE(s.frames(), to);
    const velto::test::InterauralCues rendered =
        velto::test::interauralCues(s.left.data() + from, s.right.data() + from, to - from);
    const int m = sofa.nearest(std::stod(azimuth), 0.0, 1.0);
    const velto::test::InterauralCues model = velto::test::interauralCues(sofa.left(m), sofa.right(m), sofa.length());
    velto::test::expectCuesNear(rendered, model, (std::string("velto-render at ") + azimuth).c_str());
    EXPECT_NEAR(std::fabs(model.delay_samples), 37.0, 1.0);
  }
}

// A scene's "hrtf" names the set relative to the scene's folder, for every
// source; --hrtf takes the place of the scene's.
TEST_F(ListenerHrtfTest, ASceneNamesItsSetBesideItselfAndTheOptionWins) {
  fs::create_directories(path("scenes/heads"));
  fs::copy_file(setPath("coarse-10deg.sofa"), path("scenes/heads/mine.sofa"));
  writeText("scenes/two.json", R"({"hrtf": "heads/mine.sofa", "sources": [
      {"signal": "noise", "duration": 1, "keyframes": [{"time": 0, "azimuth": 60}]},
      {"signal": "clicks", "duration": 1, "keyframes": [{"time": 0, "azimuth": 200, "elevation": 20}]}]})");
  const ToolRun by_scene = run({"--scene", path("scenes/two.json").string(), "-o", "scene.wav"});
  ASSERT_EQ(by_scene.exit_code, 0) << by_scene.err;
  EXPECT_NE(by_scene.out.find("; HRTF mine.sofa: 612 directions"), std::string::npos) << by_scene.out;
  const ToolRun by_option =
      run({"--scene", path("scenes/two.json").string(), "--hrtf", setPath("coarse-10deg.sofa"), "-o", "option.wav"});
  ASSERT_EQ(by_option.exit_code, 0) << by_option.err;
  EXPECT_EQ(slurp(path("scene.wav")), slurp(path("option.wav")));
  const ToolRun other =
      run({"--scene", path("scenes/two.json").string(), "--hrtf", setPath("upper-hemisphere.sofa"), "-o", "other.wav"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_NE(other.out.find("; HRTF upper-hemisphere.sofa: 325 directions"), std::string::npos) << other.out;
  EXPECT_NE(slurp(path("scene.wav")), slurp(path("other.wav")));
}

// With a set of its own the tool drives the engine through the host half,
// not the module's callback; on the KEMAR file the built-in table is made
// from, that route renders the callback's bits, for every example scene
// (moving sources, reverb, blur, air absorption switched).
TEST_F(ListenerHrtfTest, TheHostHalfOnTheBakedSetRendersTheCallbacksBits) {
  for (const char* scene : {"crossing.json", "orbit.json", "switches.json"}) {
    SCOPED_TRACE(scene);
    const std::string file = std::string(VELTO_SOURCE_DIR) + "/examples/scenes/" + scene;
    const ToolRun callback = run({"--scene", file, "-o", "callback.wav"});
    ASSERT_EQ(callback.exit_code, 0) << callback.err;
    const ToolRun session = run({"--scene", file, "--hrtf", VELTO_HRIR_SOFA_PATH, "-o", "session.wav"});
    ASSERT_EQ(session.exit_code, 0) << session.err;
    const std::string a = slurp(path("callback.wav")), b = slurp(path("session.wav"));
    EXPECT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == b);
  }
}

// A bad set ends the run before any output exists, naming the file and
// the fault; the module is never loaded for it.
TEST_F(ListenerHrtfTest, ABadSetEndsTheRunNamingTheFileAndTheFault) {
  struct Case {
    const char* file;
    const char* fault;
  };
  const Case cases[] = {{"not-hdf5.sofa", "not an HDF5 file, so not a SOFA set"},
                        {"three-receivers.sofa", "has 3 receivers, not 2 (the left and the right ear)"},
                        {"two-gigabytes.sofa", "a file of 2048 MiB, more than the 256 MiB a SOFA set may take; not read"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun r = run({"--signal", "noise", "--duration", "1", "--hrtf", setPath(c.file), "-o", "never.wav"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "velto-render: error: HRTF " + setPath(c.file) + ": " + c.fault + "\n");
    EXPECT_FALSE(fs::exists(path("never.wav")));
  }
}

}  // namespace
