// velto-render end to end: the built tool is run on short scenes, with the
// built module, and its WAV output is read back and measured.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Renderer.h"
#include "ToolHarness.h"

namespace {

using namespace velto_render_test;
using velto::render::kBlurTailFrames;
using velto::render::kDirectLatencyFrames;
using velto::render::kDirectTailFrames;
using velto::render::kReverbTailFrames;

// Adds nothing to ToolTest; it gives these tests a suite name of their own and a base for the
// parameterised fixtures below. SetUp runs for each test, so each works in a new empty folder and
// may reuse file names.
class VeltoRenderTest : public ToolTest {};

// ILD in dB (left over right) of one stretch of output.
double ild(const Stereo& s, size_t from, size_t to) {
  // Positive means the left ear is louder: four times the energy on the left gives 10 * log10(4),
  // about 6 dB. The stretch is half-open, [from, to), and energy() cuts it at the end of the
  // signal. If both ears are silent the ratio is 0/0, a NaN, which fails each comparison made with
  // it, so a silent render cannot pass.
  return dB(energy(s.left, from, to) / energy(s.right, from, to));
}

// The azimuth is text because it goes to the command line as it stands. Angles grow towards the
// left: 90 is the left side, 270 and -90 are both the right.
struct SideCase {
  const char* azimuth;
  bool left_louder;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const SideCase& c, std::ostream* os) { *os << "azimuth " << c.azimuth; }

class VeltoRenderSide : public VeltoRenderTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(VeltoRenderSide, ALateralSourceIsLouderInTheNearEar) {
  const SideCase c = GetParam();
  const ToolRun r = run({"--signal", "noise", "--duration", "1", "--azimuth", c.azimuth, "-o", "side.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Stereo s = read("side.wav");
  // Measured over the whole output, tail included, since the source stays in one place.
  const double d = ild(s, 0, s.frames());
  // Head shadow of pink-ish broadband noise at 90 degrees is well over 6 dB.
  if (c.left_louder) {
    EXPECT_GT(d, 6.0);
  } else {
    EXPECT_LT(d, -6.0);
  }
}

// 270 and -90 are the same direction given two ways. The second also checks that a value starting
// with a dash is taken as the number of --azimuth, not as another option.
INSTANTIATE_TEST_SUITE_P(Cases, VeltoRenderSide,
                         ::testing::Values(SideCase{"90", true}, SideCase{"270", false}, SideCase{"-90", false}));

// The listener's head turns the sources: turned 90 degrees to the left, a
// source on the left is straight ahead (the same bits as one given ahead);
// with the right ear lowered 90 degrees, a source on the right is
// overhead, heard alike in both ears; and a scene's listener does the same.
TEST_F(VeltoRenderTest, TheListenersHeadTurnsTheSources) {
  // A source at 90 heard by a head turned to 90 lies at 90 - 90 = 0 relative to the head, which is
  // where the next run puts its source directly.
  ASSERT_EQ(run({"--signal", "noise", "--duration", "1", "--azimuth", "90", "--listener-yaw", "90", "-o", "yaw.wav"})
                .exit_code,
            0);
  ASSERT_EQ(run({"--signal", "noise", "--duration", "1", "--azimuth", "0", "-o", "ahead.wav"}).exit_code, 0);
  const Stereo turned = read("yaw.wav"), ahead = read("ahead.wav");
  // Compared sample for sample, with no tolerance. This needs the noise signal to be the same on
  // each run and the turned direction to come out as exactly straight ahead; a rounding error in
  // the rotation could be enough to fail here.
  EXPECT_EQ(turned.left, ahead.left);
  EXPECT_EQ(turned.right, ahead.right);

  const ToolRun rolled =
      run({"--signal", "noise", "--duration", "1", "--azimuth", "270", "--listener-roll", "90", "-o", "roll.wav"});
  ASSERT_EQ(rolled.exit_code, 0) << rolled.err;
  const Stereo up = read("roll.wav");
  // Overhead lies in the median plane, where the two ears get nearly the same level. The bound
  // leaves 2 dB for differences between the ears; the side cases above demand more than 6 dB.
  EXPECT_LT(std::fabs(ild(up, 0, up.frames())), 2.0);

  // The same source and roll as in the run before, now given as a scene with a single keyframe, so
  // the two outputs must match bit for bit.
  writeText("head.json", R"({"listener": {"roll": 90}, "sources": [
      {"signal": "noise", "duration": 1, "keyframes": [{"time": 0, "azimuth": 270}]}]})");
  ASSERT_EQ(run({"--scene", "head.json", "-o", "scene-roll.wav"}).exit_code, 0);
  const Stereo scene = read("scene-roll.wav");
  EXPECT_EQ(scene.left, up.left);
  EXPECT_EQ(scene.right, up.right);
  // A scene brings its own listener, so a listener option beside --scene must be refused rather
  // than silently override it or be ignored.
  const ToolRun both = run({"--scene", "head.json", "--listener-yaw", "10", "-o", "x.wav"});
  EXPECT_NE(both.exit_code, 0);
}

TEST_F(VeltoRenderTest, AMovingSourcesIldChangesSignAsItCrossesTheMedianPlane) {
  // Left (90) through the front (0) to the right (270 = -90) over two seconds.
  writeText("cross.json", R"({"sources": [{"signal": "noise", "duration": 2, "keyframes": [
      {"time": 0, "azimuth": 90}, {"time": 1, "azimuth": 0}, {"time": 2, "azimuth": 270}]}]})");
  // The output is not trimmed, so the windows below are counted in output frames, which lag the
  // scene's time by the latency of the direct path.
  const ToolRun r = run({"--scene", "cross.json", "-o", "cross.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Stereo s = read("cross.wav");
  const size_t q = kRate / 4;  // a quarter second
  // With q = 12000 frames, start covers [0, 12000), middle covers [45000, 51000), centred on the
  // keyframe at one second, and end covers [84000, 96000), the last quarter second before the
  // source stops.
  const double start = ild(s, 0, q), middle = ild(s, 4 * q - q / 4, 4 * q + q / 4), end = ild(s, 7 * q, 8 * q);
  // The limits are 3 dB, not the 6 dB of the fixed lateral sources, because the source is moving
  // and is not fully to the side throughout these windows.
  EXPECT_GT(start, 3.0);
  EXPECT_LT(end, -3.0);
  // end is negative, so -end is its size. The middle must be more balanced than the weaker of the
  // two sides.
  EXPECT_LT(std::fabs(middle), std::min(start, -end));
}

// The options are added to a command line common to all cases. tail_frames is how far the output
// must run past the end of the input, exactly.
struct TailCase {
  const char* name;
  std::vector<std::string> options;
  int64_t tail_frames;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class VeltoRenderTail : public VeltoRenderTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(VeltoRenderTail, OutputRunsUntilThePathsHavePlayedOut) {
  // Half a second of noise, and the same followed by a second of silence:
  // if the short render stops before its tails have played out, the long
  // one holds sound beyond the short one's end.
  const TailCase& c = GetParam();
  // The short file has 24000 frames and the long one 72000, the first 24000 of them the same
  // noise. Both are written at the output rate, so no resampling disturbs the frame counts or the
  // comparison of samples.
  const size_t content = kRate / 2;
  const std::vector<float> content_noise = noise(content);
  std::vector<float> padded(content + kRate, 0.0f);
  std::copy(content_noise.begin(), content_noise.end(), padded.begin());
  writeWav("short.wav", kRate, 1, content_noise);
  writeWav("long.wav", kRate, 1, padded);
  for (const char* name : {"short", "long"}) {
    std::vector<std::string> args{std::string(name) + ".wav", "--azimuth", "30", "-o", std::string(name) + "-out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const Stereo a = read("short-out.wav"), b = read("long-out.wav");
  // Both lengths are asserted, not just expected, because the loop and the sums below index the
  // two renders by frame and rely on b being longer than a.
  ASSERT_EQ(a.frames(), content + static_cast<size_t>(c.tail_frames));
  ASSERT_EQ(b.frames(), a.frames() + kRate);
  // Silence added to the input must not change what is heard before it, so the long render is the
  // short one continued. That is what lets the sound in b past a's end stand for what a has cut
  // off.
  for (size_t i = 0; i < a.frames(); ++i) ASSERT_EQ(a.left[i], b.left[i]) << "frame " << i;

  // The limits below are shares of this total, so they hold at any output level: 1e-9 of the
  // energy is 90 dB down, 1e-4 is 40 dB down. The first check fails if the tail is too short, the
  // second if the output after frame 24000 is practically silent.
  const double total = energy(b.left, 0, b.frames()) + energy(b.right, 0, b.frames());
  const double beyond = energy(b.left, a.frames(), b.frames()) + energy(b.right, a.frames(), b.frames());
  const double tail = energy(a.left, content, a.frames()) + energy(a.right, content, a.frames());
  EXPECT_LT(beyond, total * 1e-9) << "sound is cut off at the end of the output";
  EXPECT_GT(tail, total * 1e-4) << "nothing sounds after the input ends";
}

// Blur lengthens the direct path's tail, so the two constants add up; with reverb the expected
// tail is the reverb constant alone. The last argument names the tests after their cases, which is
// why the names must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, VeltoRenderTail,
    ::testing::Values(TailCase{"direct", {}, kDirectTailFrames},
                      TailCase{"blur", {"--blur"}, kDirectTailFrames + kBlurTailFrames},
                      TailCase{"reverb", {"--reverb", "0.8"}, kReverbTailFrames}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeltoRenderTest, TrimLatencyDropsTheDirectPathDelayFromTheStart) {
  ASSERT_EQ(run({"--signal", "clicks", "--duration", "0.5", "--azimuth", "45", "-o", "full.wav"}).exit_code, 0);
  ASSERT_EQ(run({"--signal", "clicks", "--duration", "0.5", "--azimuth", "45", "--trim-latency", "-o",
                 "trim.wav"})
                .exit_code,
            0);
  const Stereo full = read("full.wav"), trim = read("trim.wav");
  // Trimming takes frames from the start and none from the end, so the lengths differ by exactly
  // the latency. This also keeps the shifted index into full within range below.
  ASSERT_EQ(trim.frames() + kDirectLatencyFrames, full.frames());
  for (size_t i = 0; i < trim.frames(); ++i) {
    ASSERT_EQ(trim.left[i], full.left[i + kDirectLatencyFrames]) << "frame " << i;
    ASSERT_EQ(trim.right[i], full.right[i + kDirectLatencyFrames]) << "frame " << i;
  }
  // The first click sounds within the HRIR's 100 taps of the trimmed start.
  const auto first = std::find_if(trim.left.begin(), trim.left.end(), [](float x) { return std::fabs(x) > 1e-3f; });
  // The source at 45 degrees is on the left, so the left ear is the near one and hears the click
  // first. If no sample passes the threshold, find_if returns end(), the distance becomes the
  // whole length and the check fails.
  EXPECT_LT(first - trim.left.begin(), 100);
}

TEST_F(VeltoRenderTest, StereoInputAtAnotherRateIsMixedDownAndResampled) {
  // Half a second of a 1 kHz tone at 44.1 kHz, in the left channel only.
  const int rate = 44100, frames = rate / 2;
  // Samples are interleaved, so index 2 * i is the left channel of frame i and the right one stays
  // zero. The 22050 frames at 44100 Hz last half a second, which must become 24000 frames at 48000
  // Hz.
  std::vector<float> in(2 * frames, 0.0f);
  for (int i = 0; i < frames; ++i) in[2 * i] = 0.5f * std::sin(2.0 * M_PI * 1000.0 * i / rate);
  writeWav("in.wav", rate, 2, in);
  const ToolRun r = run({"in.wav", "-o", "out.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Both notices go to standard error although the run succeeds; standard output is kept for the
  // summary.
  EXPECT_NE(r.err.find("in.wav: 2 channels mixed down to mono"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in.wav: resampled from 44100 Hz to 48000 Hz"), std::string::npos) << r.err;
  const Stereo s = read("out.wav");
  EXPECT_EQ(s.frames(), static_cast<size_t>(kRate / 2 + kDirectTailFrames));

  // The tone keeps its pitch: count rising zero crossings over 0.2 s of the left ear.
  const size_t from = kRate / 10, to = from + kRate / 5;
  // The window runs from frame 4800 to 14400, which is 0.2 s starting clear of the onset, and 1000
  // Hz crosses zero upwards 200 times in it. Samples passed on without resampling would play at
  // about 1088 Hz and give some 218 crossings, well outside the tolerance of 2.
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += s.left[i - 1] < 0.0f && s.left[i] >= 0.0f;
  EXPECT_NEAR(crossings, 200, 2);
}

TEST_F(VeltoRenderTest, PcmOutputCountsTheSamplesItClips) {
  // A gain of 30 dB multiplies the amplitude by about 32, far beyond what 16-bit samples can hold.
  writeText("loud.json", R"({"sources": [{"signal": "noise", "duration": 0.5, "gain_db": 30}]})");
  const ToolRun r = run({"--scene", "loud.json", "--format", "pcm16", "-o", "loud.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Stereo s = read("loud.wav");
  EXPECT_EQ(s.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const size_t at = r.out.find(" samples clipped");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Cuts out the word before " samples clipped". In "x 123 samples clipped" at is 5, rfind gives
  // the space at 1, so number is 2 and the three characters from there are "123". Were there no
  // space before it, npos + 1 wraps to 0 and the word starts the text.
  const size_t number = r.out.rfind(' ', at - 1) + 1;
  EXPECT_GT(std::stol(r.out.substr(number, at - number)), 0) << r.out;
}

TEST_F(VeltoRenderTest, FloatIsTheDefaultFormatAndOneSummaryLineEndsTheRun) {
  const ToolRun r = run({"--signal", "sweep", "--duration", "1.5", "-o", "sweep.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read("sweep.wav").format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // Counting newlines shows both that the line is complete and that nothing else is printed to
  // standard output.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_NE(r.out.find("s of audio in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("real-time factor"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("peak left"), std::string::npos) << r.out;
  // Standard error is no terminal here: no progress bar.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
}

TEST_F(VeltoRenderTest, FindsTheModuleBesideItselfWithoutBeingTold) {
  // Passing false keeps the harness from adding --module, and the harness also drops the caller's
  // VELTO_* variables, so a developer's own settings cannot supply the module instead.
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.2", "-o", "found.wav"}, /*with_module=*/false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(VeltoRenderTest, PlotWritesAPngBesideTheWav) {
  const ToolRun r = run({"--signal", "noise", "--duration", "0.5", "-o", "p.wav", "--plot", "p.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string png = slurp(path("p.png"));
  // Asserted first because substr throws when its start lies past the end of the string. The PNG
  // signature opens with a byte that is not ASCII, so the letters start at index 1.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The list is exact, so a temporary file left behind fails the test too. The captured streams do
  // not show up in it because the harness keeps them beside the folder.
  EXPECT_EQ(files(), (std::vector<std::string>{"p.png", "p.wav"}));
}

// The pointers are not owned: they refer to literals or to the constants below, which live as long
// as the program.
struct BadCase {
  const char* name;
  const char* scene;               // written to bad.json when not null
  std::vector<std::string> args;   // "-o out.wav --plot out.png" is added
  const char* message;             // expected in standard error
  std::vector<std::string> env = {};
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class VeltoRenderBadInput : public VeltoRenderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(VeltoRenderBadInput, FailsWithItsMessageAndLeavesNothingBehind) {
  const BadCase& c = GetParam();
  if (c.scene != nullptr) writeText("bad.json", c.scene);
  writeText("garbage.wav", "this is not audio, just text in a file named like one\n");
  fs::create_directory(path("folder.wav"));
  // Taken after the fixtures are in place and before the tool runs, so any new name, finished or
  // temporary, shows up in the last comparison. Names are compared, not contents.
  const std::vector<std::string> before = files();

  std::vector<std::string> args = c.args;
  // Both outputs are asked for in each case, so a failure has to clean up, or never create, the
  // picture as well as the audio.
  for (const char* a : {"-o", "out.wav", "--plot", "out.png"}) args.push_back(a);
  const ToolRun r = run(args, true, c.env);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
  EXPECT_EQ(files(), before) << "stderr: " << r.err;
}

// Members of a source without the braces around them, so that sceneWith can put keyframes after
// them.
constexpr const char* kNoise = R"("signal": "noise", "duration": 0.5)";

// Builds a scene with one source on a single line. The text before the keyframes is 64 characters
// long, so the first keyframe opens at column 65; the columns in the messages expected below rest
// on this, and a change here or in kNoise shifts them.
std::string sceneWith(const std::string& keyframes) {
  return std::string(R"({"sources": [{)") + kNoise + R"(, "keyframes": [)" + keyframes + "]}]}";
}

// These are named strings and not temporaries because BadCase keeps just the pointer from c_str(),
// which must stay valid until the tests have run.
const std::string kOutOfOrder = sceneWith(R"({"time": 1, "azimuth": 0}, {"time": 0.5, "azimuth": 90})");
const std::string kElevation = sceneWith(R"({"time": 0, "elevation": 95})");
const std::string kReverbGain = sceneWith(R"({"time": 0, "reverb": true, "reverb_gain": 1.5})");
const std::string kDistance = sceneWith(R"({"time": 0, "distance": -2})");
// Well-formed JSON, but beyond the largest double, which is about 1.8e308.
const std::string kInfinite = sceneWith(R"({"time": 0, "azimuth": 1e999})");
const std::string kUnknownKeyframeKey = sceneWith(R"({"time": 0, "azimth": 90})");
const std::string kNotANumber = sceneWith(R"({"time": 0, "azimuth": "left"})");
const std::string kNegativeTime = sceneWith(R"({"time": -1})");
// 100000 brackets overflowed the stack of the JSON tree once (a crash).
const std::string kDeepNesting = R"({"sources":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
const std::string kDuplicateKey = sceneWith(R"({"time": 0, "azimuth": 10, "azimuth": 20})");

// Positions are line:column, both from 1, and point at the offending token. In kUnknownKeyframeKey
// the keyframe opens at column 65 and the quote of the misspelt key is at 77; in kOutOfOrder the
// second keyframe opens at 92. In kDeepNesting the bracket at 12 is the list of sources, so the
// one at 13 is source 1, and the error is about its type, not its depth.
INSTANTIATE_TEST_SUITE_P(
    Cases, VeltoRenderBadInput,
    ::testing::Values(
        BadCase{"MissingInput", nullptr, {"missing.wav"}, "missing.wav: no such file"},
        BadCase{"UnreadableInput", nullptr, {"garbage.wav"}, "garbage.wav: cannot be read as audio"},
        BadCase{"FolderAsInput", nullptr, {"folder.wav"}, "folder.wav: is a folder"},
        BadCase{"MissingScene", nullptr, {"--scene", "none.json"}, "none.json: no such file"},
        BadCase{"MalformedJson", "{\n  \"sources\": [\n    {,\n", {"--scene", "bad.json"},
                "bad.json:3:6: malformed JSON"},
        BadCase{"UnknownTopLevelKey", R"({"source": []})", {"--scene", "bad.json"}, "unknown key \"source\""},
        BadCase{"UnknownKeyframeKey", kUnknownKeyframeKey.c_str(), {"--scene", "bad.json"},
                "bad.json:1:77: source 1, keyframe 1: unknown key \"azimth\" (did you mean \"azimuth\"?)"},
        BadCase{"ElevationOutOfRange", kElevation.c_str(), {"--scene", "bad.json"},
                "elevation = 95 is outside [-90, 90]"},
        BadCase{"ReverbGainOutOfRange", kReverbGain.c_str(), {"--scene", "bad.json"},
                "reverb_gain = 1.5 is outside [0, 1]"},
        BadCase{"NegativeDistance", kDistance.c_str(), {"--scene", "bad.json"}, "distance = -2 is outside"},
        BadCase{"NegativeTime", kNegativeTime.c_str(), {"--scene", "bad.json"}, "time = -1 is outside"},
        BadCase{"InfiniteValue", kInfinite.c_str(), {"--scene", "bad.json"}, "values must be finite numbers"},
        BadCase{"TextForANumber", kNotANumber.c_str(), {"--scene", "bad.json"}, "azimuth must be a number"},
        BadCase{"KeyframesOutOfOrder", kOutOfOrder.c_str(), {"--scene", "bad.json"},
                "bad.json:1:92: source 1, keyframe 2: keyframes out of order (time 0.5 s does not follow 1 s)"},
        BadCase{"DeepNesting", kDeepNesting.c_str(), {"--scene", "bad.json"},
                "bad.json:1:13: source 1 must be an object, not an array"},
        BadCase{"DuplicateKey", kDuplicateKey.c_str(), {"--scene", "bad.json"},
                "bad.json:1:92: source 1, keyframe 1: duplicate key \"azimuth\" (first given at 1:77)"},
        BadCase{"MissingSceneAudio", R"({"sources": [{"file": "gone.wav"}]})", {"--scene", "bad.json"},
                "gone.wav: no such file"},
        BadCase{"FileAndSignal", R"({"sources": [{"file": "a.wav", "signal": "noise", "duration": 1}]})",
                {"--scene", "bad.json"}, "give exactly one of \"file\" and \"signal\""},
        BadCase{"UnknownSignal", R"({"sources": [{"signal": "hum", "duration": 1}]})", {"--scene", "bad.json"},
                "unknown signal \"hum\""},
        BadCase{"NotFiniteOption", nullptr, {"--signal", "noise", "--azimuth", "nan"},
                "--azimuth must be a finite number"},
        BadCase{"ElevationOptionOutOfRange", nullptr, {"--signal", "noise", "--elevation", "91"},
                "--elevation 91 is outside [-90, 90]"},
        BadCase{"ReverbOptionOutOfRange", nullptr, {"--signal", "noise", "--reverb", "2"}, "--reverb 2 is outside"},
        BadCase{"NoSource", nullptr, {}, "give an input file, --signal or --scene"},
        BadCase{"SceneAndSingleSourceOptions", "{}", {"--scene", "bad.json", "--azimuth", "10"}, "excludes"},
        BadCase{"UnloadableModule", nullptr, {"--signal", "noise", "--module", "garbage.wav"},
                "cannot load the spatial-audio module"},
        BadCase{"TwoInputs", nullptr, {"in.wav", "other.wav"}, "other.wav: one input only, and -o names the output"},
        BadCase{"AnInputBesideASignal", nullptr, {"--signal", "noise", "in.wav"},
                "in.wav: --signal gives the source, not an input file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeltoRenderTest, AFailedPlotKeepsTheAudioAndSaysSo) {
  // Fails after the render, when both outputs exist under temporary names.
  const ToolRun r = run({"--signal", "noise", "--duration", "0.2", "-o", "out.wav", "--plot", "out.png"}, true,
                        {"VELTO_PYTHON=/bin/false"});
  // Exactly 1, so that a crash, which the harness reports as 128 plus the signal, does not pass
  // for a reported error.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("drawing the plot failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the audio is in out.wav, without the picture"), std::string::npos) << r.err;
  // The audio must have been given its final name and the unfinished picture removed.
  EXPECT_EQ(files(), std::vector<std::string>{"out.wav"});
  // The audio is whole: 0.2 s is 9600 frames, plus the tail of the direct path.
  EXPECT_EQ(read("out.wav").frames(), static_cast<size_t>(kRate / 5 + kDirectTailFrames));
}

// message is read only when written is null, so the accepted cases leave it out.
struct NamesCase {
  const char* name;
  std::vector<std::string> args;
  const char* written;  // the output the names give; null: refused with message
  const char* message = "";
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class OutputNamedLast : public VeltoRenderTest, public ::testing::WithParamInterface<NamesCase> {};

// As sox takes it: without -o, the last name is the output when it cannot
// be an input; otherwise the message points at -o.
TEST_P(OutputNamedLast, IsTakenWhereUnambiguousAndPointsAtDashOElsewhere) {
  const NamesCase& c = GetParam();
  writeAudio("in.wav", kRate, 1, noise(kRate / 5));
  // The reference render with the output named by -o. It is made before the file list is taken, so
  // it belongs to what a refused run must leave unchanged.
  ASSERT_EQ(run({"in.wav", "-o", "by-option.wav"}).exit_code, 0);
  const std::vector<std::string> before = files();
  const ToolRun r = run(c.args);
  if (c.written == nullptr) {
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(files(), before);
    return;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Stereo got = read(c.written);
  // Cases that start with in.wav render the same input as the reference and must match it exactly.
  // The one with a built-in signal has no reference, so for it just a non-empty output is asked
  // for.
  if (c.args.front() == "in.wav") {
    const Stereo want = read("by-option.wav");
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
  }
  EXPECT_GT(got.frames(), 0u);
}

// A lone name counts as the output after --signal, since the source is already given, but as the
// input without it. With -o present, a second name can only be a surplus input. With a signal and
// two names, the message is about the first of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNamedLast,
    ::testing::Values(NamesCase{"InputThenOutput", {"in.wav", "out.wav"}, "out.wav"},
                      NamesCase{"SignalThenOutput", {"--signal", "clicks", "--duration", "0.2", "s.wav"}, "s.wav"},
                      NamesCase{"OnlyAnInput", {"in.wav"}, nullptr, "no output: give -o FILE, or name it after the input"},
                      NamesCase{"TwoOutputs", {"in.wav", "a.wav", "-o", "b.wav"}, nullptr,
                                "a.wav: one input only, and -o names the output"},
                      NamesCase{"SignalAndTwoNames", {"--signal", "noise", "in.wav", "out.wav"}, nullptr,
                                "in.wav: --signal gives the source, not an input file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeltoRenderTest, AMissingOutputFolderIsAnErrorBeforeAnythingIsRendered) {
  const ToolRun r = run({"--signal", "noise", "-o", "no/such/folder/out.wav"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  // Neither the missing folders nor any temporary file may have been created.
  EXPECT_TRUE(files().empty());
}

// Text from a scene reaches the terminal in errors and warnings, but no
// control character of it does: "\u001b" in the file is shown as written.
struct TerminalCase {
  const char* name;
  const char* scene;
  // Holds the escapes as visible text, a backslash followed by u and four hex digits, not the
  // characters they stand for.
  const char* shown;  // in standard error
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class ControlCharactersFromAScene : public VeltoRenderTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(ControlCharactersFromAScene, NeverReachTheTerminal) {
  const TerminalCase& c = GetParam();
  writeText("scene.json", c.scene);
  // At another rate, so that reading it brings a notice naming it.
  writeWav("\x1b[2Jrate.wav", 44100, 1, noise(4410));
  // The exit code is not checked, because some cases end in an error and others bring just a
  // notice or a warning; what counts is the text on standard error.
  const ToolRun r = run({"--scene", "scene.json", "-o", "out.wav"});
  EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
  for (const char byte : r.err) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the test for 0x20. As
    // unsigned they pass, so UTF-8 text is allowed.
    const auto u = static_cast<unsigned char>(byte);
    ASSERT_TRUE((u >= 0x20 && u != 0x7F) || u == '\n') << "control byte " << int{u} << " in: " << r.err;
  }
  // U+009B is a control character that some terminals take as the start of a sequence, like ESC
  // and a bracket. In UTF-8 it is the bytes C2 9B, both above 0x7F, so the loop lets it through
  // and it has to be looked for separately.
  EXPECT_EQ(r.err.find("\xC2\x9B"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlCharactersFromAScene,
    ::testing::Values(
        TerminalCase{"InAKey", R"({"sources": [{"signal": "noise", "duration": 0.1, "\u001b[31mred": 1}]})",
                     R"(unknown key "\u001b[31mred")"},
        // The reader of the audio file says it, not the scene's.
        TerminalCase{"InAFileName", R"({"sources": [{"file": "\u001b]0;owned\u0007\u009b2J.wav"}]})",
                     R"(\u001b]0;owned\u0007\u009b2J.wav: no such file)"},
        TerminalCase{"InAFileNameOfANotice", R"({"sources": [{"file": "\u001b[2Jrate.wav"}]})",
                     R"(\u001b[2Jrate.wav: resampled from 44100 Hz)"},
        TerminalCase{"InANameOfAWarning",
                     R"({"sources": [{"name": "\r\u001b[2K", "signal": "noise", "duration": 0.1,
                                      "keyframes": [{"time": 0, "reverb": true, "blur": true}]}]})",
                     R"(source 1 "\u000d\u001b[2K", keyframe 1: blur switches the reverb off)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
