// The installed-style bundle in the build tree, as hosts nobody here wrote
// see it: lilv's lv2info reads the description, serdi parses every Turtle
// file, lilv's lv2apply renders files through the shared object one frame
// per call.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "PluginHarness.h"
#include "session/Controls.h"
#include "support/ShellRun.h"

namespace velto::lv2::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command with the build tree's bundle on the LV2 path, before
// the system's LV2 vocabularies (without them lilv knows no plug-in class);
// its output, and its exit status in *status.
std::string run(const std::string& command, int* status) {
  return velto::test::runShell("LV2_PATH='" VELTO_TEST_LV2_PATH ":" VELTO_TEST_LV2_VOCABULARIES "' " + command, status);
}

fs::path scratch(const std::string& name) { return velto::test::scratchPath("velto-lv2-host-test", name); }

void writeWav(const fs::path& path, const std::vector<float>& samples, int rate_hz, int channels) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
}

Stereo readStereo(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Stereo out;
  if (file == nullptr || info.channels != 2) {
    ADD_FAILURE() << path << ": " << sf_strerror(file) << ", channels " << info.channels;
    if (file != nullptr) sf_close(file);
    return out;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  for (sf_count_t i = 0; i < info.frames; ++i) {
    out.left.push_back(interleaved[2 * i]);
    out.right.push_back(interleaved[2 * i + 1]);
  }
  return out;
}

// lv2apply -i in -o out with the given controls; the rendered stereo. input
// holds channels interleaved, one per audio input of the plug-in at uri.
Stereo applyPlugin(const std::vector<float>& input, int rate_hz,
                   const std::vector<std::pair<std::string, float>>& controls, const char* uri = kPluginUri,
                   int channels = 1) {
  const std::string name = std::to_string(rate_hz) + "-" + std::to_string(channels) + ".wav";
  const fs::path in = scratch("in-" + name);
  const fs::path out = scratch("out-" + name);
  writeWav(in, input, rate_hz, channels);
  std::string command = "lv2apply -i '" + in.string() + "' -o '" + out.string() + "'";
  for (const auto& [symbol, value] : controls) command += " -c " + symbol + " " + std::to_string(value);
  command += " " + std::string(uri);
  int status = 0;
  const std::string log = run(command, &status);
  EXPECT_EQ(status, 0) << command << "\n" << log;
  return readStereo(out);
}

// One port as the description must declare it: the published ports, pinned
// here (a range or default changed in the table of controls is a change to
// what hosts and their saved sessions rely on). A control added to the
// table is checked with the rest by tests/session/ControlsFrontEndsTest.cpp.
struct DeclaredPort {
  int index;
  const char* symbol;
  const char* kind;  // "Audio", "Control" or "Atom"
  const char* direction;
  double minimum, maximum, fallback;  // NaN: none declared
  const char* unit;                   // units: local name, or null
};

constexpr double kNone = NAN;
const DeclaredPort kPorts[] = {
    {0, "in", "Audio", "Input", kNone, kNone, kNone, nullptr},
    {1, "out_left", "Audio", "Output", kNone, kNone, kNone, nullptr},
    {2, "out_right", "Audio", "Output", kNone, kNone, kNone, nullptr},
    {3, "azimuth", "Control", "Input", 0, 360, 0, "degree"},
    {4, "elevation", "Control", "Input", -90, 90, 0, "degree"},
    {5, "distance", "Control", "Input", 1, 1000, 1, "m"},
    {6, "mask_angle", "Control", "Input", 0, 180, 180, "degree"},
    {7, "reverb_gain", "Control", "Input", 0, 1, 1, "coef"},
    {8, "reverb", "Control", "Input", 0, 1, 0, nullptr},
    {9, "blur", "Control", "Input", 0, 1, 0, nullptr},
    {10, "air_absorption", "Control", "Input", 0, 1, 1, nullptr},
    {11, "listener_yaw", "Control", "Input", -180, 180, 0, "degree"},
    // Up to 11608 frames at 192 kHz.
    {12, "latency", "Control", "Output", 0, 16384, kNone, "frame"},
    // The head's other two angles, after every port published before them.
    {13, "listener_pitch", "Control", "Input", -90, 90, 0, "degree"},
    {14, "listener_roll", "Control", "Input", -180, 180, 0, "degree"},
};

// The HRTF file parameter's atom ports, after every other port of a variant.
void addPatchPorts(std::vector<DeclaredPort>& ports, Input input) {
  ports.push_back({static_cast<int>(patchInPort(input)), "control", "Atom", "Input", kNone, kNone, kNone, nullptr});
  ports.push_back({static_cast<int>(patchOutPort(input)), "notify", "Atom", "Output", kNone, kNone, kNone, nullptr});
}

std::vector<DeclaredPort> monoPorts() {
  std::vector<DeclaredPort> ports(std::begin(kPorts), std::end(kPorts));
  addPatchPorts(ports, Input::kMono);
  return ports;
}

// The stereo variant: the mono plug-in's ports, its input as the left
// channel, the right channel after them, then the atom ports. The right
// channel's index moved from 13 to 15 when the head's pitch and roll took 13
// and 14: each plug-in's indices must run without a hole and both share the
// mono one's, so the right channel goes after them (hosts restore a port's
// value by its symbol, and in_right is audio, which no saved state holds).
std::vector<DeclaredPort> stereoPorts() {
  std::vector<DeclaredPort> ports(std::begin(kPorts), std::end(kPorts));
  ports[0].symbol = "in_left";
  ports.push_back({15, "in_right", "Audio", "Input", kNone, kNone, kNone, nullptr});
  addPatchPorts(ports, Input::kStereo);
  return ports;
}

struct Variant {
  const char* uri;
  std::vector<DeclaredPort> ports;
};

std::vector<Variant> variants() {
  return {{kPluginUri, monoPorts()}, {kStereoPluginUri, stereoPorts()}};
}

// lv2info's "Port N:" paragraphs, keyed by index.
std::map<int, std::string> portParagraphs(const std::string& info) {
  std::map<int, std::string> ports;
  size_t at = 0;
  while ((at = info.find("\tPort ", at)) != std::string::npos) {
    const int index = std::atoi(info.c_str() + at + 6);
    const size_t end = info.find("\n\n", at);
    ports[index] = info.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? info.size() : end;
  }
  return ports;
}

std::string field(const std::string& paragraph, const std::string& name) {
  const size_t at = paragraph.find(name + ":");
  if (at == std::string::npos) return "";
  const size_t from = paragraph.find_first_not_of(" \t", at + name.size() + 1);
  return paragraph.substr(from, paragraph.find('\n', from) - from);
}

TEST(LilvHosts, Lv2infoListsEveryPortAsDeclared) {
  for (const Variant& variant : variants()) {
    SCOPED_TRACE(variant.uri);
    int status = 0;
    const std::string info = run(std::string("lv2info ") + variant.uri, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Has latency:       yes, reported by port 12"), std::string::npos) << info;
    const std::map<int, std::string> ports = portParagraphs(info);
    ASSERT_EQ(ports.size(), variant.ports.size()) << info;
    for (const DeclaredPort& p : variant.ports) {
      SCOPED_TRACE(p.symbol);
      const std::string& text = ports.at(p.index);
      EXPECT_EQ(field(text, "Symbol"), p.symbol);
      const char* vocabulary = std::string_view(p.kind) == "Atom" ? "atom#" : "lv2core#";
      EXPECT_NE(text.find(std::string(vocabulary) + p.kind + "Port"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("lv2core#") + p.direction + "Port"), std::string::npos) << text;
      const auto number = [&](const char* name, double expected) {
        if (std::isnan(expected)) return;
        const std::string value = field(text, name);
        ASSERT_FALSE(value.empty()) << name << "\n" << text;
        EXPECT_DOUBLE_EQ(std::atof(value.c_str()), expected) << name;
      };
      number("Minimum", p.minimum);
      number("Maximum", p.maximum);
      number("Default", p.fallback);
    }
  }
}

// lv2info's Turtle dump of the plug-in (-p), as N-Triples, one per line.
std::string descriptionTriples(const char* name, const char* uri = kPluginUri) {
  const fs::path dump = scratch(name);
  fs::remove(dump);
  int status = 0;
  const std::string log = run("lv2info -p '" + dump.string() + "' " + uri, &status);
  EXPECT_EQ(status, 0) << log;
  const std::string triples = run("serdi -i turtle -o ntriples '" + dump.string() + "'", &status);
  EXPECT_EQ(status, 0) << triples;
  return triples;
}

// lv2info prints no units; its Turtle dump of the plug-in (-p) carries them.
TEST(LilvHosts, Lv2infoDescriptionCarriesEveryUnit) {
  for (const Variant& variant : variants()) {
    SCOPED_TRACE(variant.uri);
    const std::string triples = descriptionTriples("description.ttl", variant.uri);
    // Node of each port (blank, or named where the variants share it) -> its
    // symbol, and its unit.
    std::map<std::string, std::string> symbol_of, unit_of;
    std::istringstream lines(triples);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string subject, predicate, object;
      words >> subject >> predicate >> object;
      if (predicate == "<http://lv2plug.in/ns/lv2core#symbol>")
        symbol_of[subject] = object.substr(1, object.rfind('"') - 1);
      if (predicate == "<http://lv2plug.in/ns/extensions/units#unit>") unit_of[subject] = object;
    }
    std::map<std::string, std::string> unit_by_symbol;
    for (const auto& [node, unit] : unit_of)
      if (symbol_of.count(node)) unit_by_symbol[symbol_of[node]] = unit;
    for (const DeclaredPort& p : variant.ports) {
      const std::string expected =
          p.unit != nullptr ? std::string("<http://lv2plug.in/ns/extensions/units#") + p.unit + ">" : "";
      EXPECT_EQ(unit_by_symbol[p.symbol], expected) << p.symbol;
    }
  }
}

TEST(LilvHosts, EveryTurtleFileOfTheBundleParses) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(VELTO_TEST_LV2_BUNDLE)) {
    if (entry.path().extension() != ".ttl") continue;
    ++files;
    int status = 0;
    const std::string out = run("serdi -q -i turtle -o ntriples '" + entry.path().string() + "' >/dev/null", &status);
    EXPECT_EQ(status, 0) << entry.path() << "\n" << out;
  }
  EXPECT_EQ(files, 3);  // manifest, description, presets
}

// What a host shows beside the ports: the mono talker in and the two ears out
// as groups with their channel designations (a host wires mono in, stereo
// out from these, not from port names), the maintainer, and the presets.
// The stereo variant: its own stereo input group (left, right) before the
// mono plug-in's ears.
TEST(LilvHosts, Lv2infoShowsGroupsDesignationsMaintainerAndPresets) {
  struct Channel {
    int index;
    std::string group;
    const char* designation;
  };
  const std::string mono = kPluginUri, stereo = kStereoPluginUri;
  const std::pair<const char*, std::vector<Channel>> kVariants[] = {
      {kPluginUri, {{0, mono + "#talker", "center"}, {1, mono + "#ears", "left"}, {2, mono + "#ears", "right"}}},
      {kStereoPluginUri,
       {{0, stereo + "#talker", "left"},
        {15, stereo + "#talker", "right"},
        {1, mono + "#ears", "left"},
        {2, mono + "#ears", "right"}}}};
  for (const auto& [uri, channels] : kVariants) {
    SCOPED_TRACE(uri);
    int status = 0;
    const std::string info = run(std::string("lv2info ") + uri, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_EQ(field(info, "Author"), "the Velto spatial audio authors") << info;
    EXPECT_EQ(field(info, "Class"), "Spatial Plugin") << info;
    const std::map<int, std::string> ports = portParagraphs(info);
    for (const Channel& c : channels) {
      SCOPED_TRACE(c.index);
      ASSERT_TRUE(ports.count(c.index)) << info;
      EXPECT_EQ(field(ports.at(c.index), "Group"), c.group);
      EXPECT_EQ(field(ports.at(c.index), "Designation"),
                std::string("http://lv2plug.in/ns/ext/port-groups#") + c.designation);
    }
    const size_t presets = info.find("Presets:");
    ASSERT_NE(presets, std::string::npos) << info;
    const std::string listed = info.substr(presets, info.find("\n\n", presets) + 1 - presets);
    for (const char* label : {"Talker on the left", "Talker behind", "Background voice", "Far talker in the room"})
      EXPECT_NE(listed.find(std::string(" ") + label + "\n"), std::string::npos) << label << "\n" << listed;
  }
}

// The description's own metadata, from lv2info's Turtle dump: the licence,
// the project's version as LV2's minor and micro version, the port groups'
// kinds and the plug-in's main input and output.
TEST(LilvHosts, DescriptionCarriesLicenceVersionAndMainGroups) {
  for (const char* uri : {kPluginUri, kStereoPluginUri}) {
    SCOPED_TRACE(uri);
    const std::string triples = descriptionTriples("metadata.ttl", uri);
    const std::string plugin = std::string("<") + uri + "> ";
    const std::string pg = "<http://lv2plug.in/ns/ext/port-groups#";
    const std::string xsd_integer = "\"^^<http://www.w3.org/2001/XMLSchema#integer> .";
    const std::string expected[] = {
        plugin + "<http://usefulinc.com/ns/doap#license> <http://opensource.org/licenses/MIT> .",
        plugin + "<http://lv2plug.in/ns/lv2core#minorVersion> \"" + std::to_string(VELTO_TEST_VERSION_MINOR) +
            xsd_integer,
        plugin + "<http://lv2plug.in/ns/lv2core#microVersion> \"" + std::to_string(VELTO_TEST_VERSION_PATCH) +
            xsd_integer,
        plugin + pg + "mainInput> <" + uri + "#talker> .",
        plugin + pg + "mainOutput> <" + kPluginUri + "#ears> .",
    };
    for (const std::string& triple : expected) EXPECT_NE(triples.find(triple), std::string::npos) << triple;
  }
}

double energyDb(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return 10.0 * std::log10(sum);
}

class Lv2apply : public ::testing::TestWithParam<int> {};
class Lv2applyClick : public ::testing::TestWithParam<int> {};

// lv2apply is this machine's own program: in a cross build it cannot load
// the plug-in's shared object, which is built for the other architecture.
constexpr bool kLv2applyLoadsThePlugin = VELTO_TEST_CROSS_BUILD == 0;
constexpr const char* kCrossBuildSkip =
    "cross build: lv2apply is this machine's own program and cannot load a plug-in built for another architecture";

// A source on the listener's left: the left ear hears it first and louder.
// ILD and ITD of the engine's table at 90 degrees (about 14.5 dB, 31 frames
// at 48 kHz: a 0.65 ms path difference around the head). The ITD is a time,
// counted in 48 kHz frames at every rate.
TEST_P(Lv2apply, ASourceOnTheLeftLeadsAndIsLouderOnTheLeft) {
  if (!kLv2applyLoadsThePlugin) GTEST_SKIP() << kCrossBuildSkip;
  const int rate = GetParam();
  const std::vector<float> input = talkerNoise(static_cast<size_t>(rate), 31);
  const Stereo out = applyPlugin(input, rate, {{"azimuth", 90.0f}});
  ASSERT_EQ(out.left.size(), input.size());
  ASSERT_TRUE(allFinite(out.left) && allFinite(out.right));
  const double ild_db = energyDb(out.left) - energyDb(out.right);
  const double itd = bestLag(out.right, out.left, -80, 80) * 48000.0 / rate;
  std::printf("%d Hz: ILD %.2f dB, ITD %.2f frames at 48 kHz (%.3f ms)\n", rate, ild_db, itd, itd / 48.0);
  EXPECT_GE(ild_db, 12.0);
  EXPECT_LE(ild_db, 16.0);
  EXPECT_GE(itd, 28);
  EXPECT_LE(itd, 36);
}

// What a host compensates is what it hears: a click's near-ear peak comes out
// the reported latency after it went in, plus the head-related response's
// own onset (the engine's front and left responses peak 2 to 5 frames in at
// 48 kHz: an impulse at frame 1000 peaks at 1578-1581 with 576 frames of
// processing delay), and a frame for the resamplers' rounding.
TEST_P(Lv2applyClick, ComesOutAtTheReportedLatency) {
  if (!kLv2applyLoadsThePlugin) GTEST_SKIP() << kCrossBuildSkip;
  const int rate = GetParam();
  PluginInstance plugin(rate);
  plugin.run(0);
  const auto latency = static_cast<size_t>(plugin.latency());
  for (const float azimuth : {0.0f, 90.0f}) {
    SCOPED_TRACE(azimuth);
    const size_t click = 1000;
    // lv2apply writes as many frames as it reads: room for the delay (at
    // 8 kHz it exceeds a fifth of a second) and 50 ms more.
    std::vector<float> input(std::max(static_cast<size_t>(rate) / 5, click + latency + static_cast<size_t>(rate) / 20),
                             0.0f);
    input[click] = 0.5f;
    const Stereo out = applyPlugin(input, rate, {{"azimuth", azimuth}, {"air_absorption", 0.0f}});
    ASSERT_EQ(out.left.size(), input.size());
    size_t peak = 0;
    for (size_t i = 0; i < out.left.size(); ++i)
      if (std::abs(out.left[i]) > std::abs(out.left[peak])) peak = i;
    const double onset_frames = static_cast<double>(peak) - static_cast<double>(click + latency);
    std::printf("%d Hz, azimuth %g: latency %zu, near-ear peak %+.0f frames later\n", rate, azimuth, latency,
                onset_frames);
    EXPECT_GE(onset_frames, 0.0);
    EXPECT_LE(onset_frames, 6.0 * rate / 48000.0 + 1.0);
  }
}

// A stereo track through the stereo variant: both channels carry the
// talker (different noise in each), summed to mono. At 90 degrees the left
// ear is louder by the mono plug-in's ILD, and the file is exactly what the
// mono plug-in makes of the channels' mean, (left + right) x 0.5.
class Lv2applyStereo : public ::testing::TestWithParam<int> {};

TEST_P(Lv2applyStereo, SumsBothChannelsToTheMonoPluginsInput) {
  if (!kLv2applyLoadsThePlugin) GTEST_SKIP() << kCrossBuildSkip;
  const int rate = GetParam();
  const std::vector<float> left = talkerNoise(static_cast<size_t>(rate), 41);
  const std::vector<float> right = talkerNoise(static_cast<size_t>(rate), 42, 0.05f);
  std::vector<float> interleaved, mean;
  for (size_t i = 0; i < left.size(); ++i) {
    interleaved.insert(interleaved.end(), {left[i], right[i]});
    mean.push_back(0.5f * (left[i] + right[i]));
  }
  const std::vector<std::pair<std::string, float>> controls = {{"azimuth", 90.0f}, {"distance", 2.0f}};
  const Stereo stereo = applyPlugin(interleaved, rate, controls, kStereoPluginUri, 2);
  const Stereo mono = applyPlugin(mean, rate, controls);
  ASSERT_EQ(stereo.left.size(), left.size());
  ASSERT_TRUE(allFinite(stereo.left) && allFinite(stereo.right));
  const double ild_db = energyDb(stereo.left) - energyDb(stereo.right);
  std::printf("%d Hz, stereo variant: ILD %.2f dB\n", rate, ild_db);
  EXPECT_GE(ild_db, 12.0);
  EXPECT_LE(ild_db, 16.0);
  EXPECT_EQ(stereo.left, mono.left);
  EXPECT_EQ(stereo.right, mono.right);
  // Not the left channel alone: the right one is in the sum.
  const Stereo left_only = applyPlugin(left, rate, controls);
  EXPECT_NE(stereo.left, left_only.left);
}

INSTANTIATE_TEST_SUITE_P(Rates, Lv2applyStereo, ::testing::Values(48000, 44100),
                         [](const auto& info) { return std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Rates, Lv2apply, ::testing::Values(48000, 44100),
                         [](const auto& info) { return std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Rates, Lv2applyClick,
                         ::testing::Values(8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400,
                                           192000),
                         [](const auto& info) { return std::to_string(info.param); });

// At 48 kHz the file lv2apply writes is the engine's own rendering, moved by
// the plug-in's extra delay (its reported latency less the engine's own).
TEST(LilvHosts, Lv2applyAt48kHzIsTheEngineShiftedByTheExtraLatency) {
  if (!kLv2applyLoadsThePlugin) GTEST_SKIP() << kCrossBuildSkip;
  const std::vector<float> input = talkerNoise(48000, 32);
  session::SourceSettings s;
  s.azimuth_deg = 90.0f;
  s.distance_m = 2.0f;
  s.reverb = true;
  s.reverb_gain = 0.5f;
  const Stereo out = applyPlugin(input, 48000, {{"azimuth", 90.0f}, {"distance", 2.0f}, {"reverb", 1.0f},
                                                {"reverb_gain", 0.5f}});
  const Stereo engine = renderEngine(input, s);
  PluginInstance plugin(48000.0);
  plugin.run(0);
  const auto shift = static_cast<size_t>(plugin.latency()) - SpatialAudioProcessor::kDirectLatencyFrames;
  ASSERT_EQ(out.left.size(), input.size());
  float worst = 0.0f;
  for (size_t i = 0; i < shift; ++i) worst = std::max({worst, std::abs(out.left[i]), std::abs(out.right[i])});
  for (size_t i = shift; i < out.left.size(); ++i) {
    worst = std::max(worst, std::abs(out.left[i] - engine.left[i - shift]));
    worst = std::max(worst, std::abs(out.right[i] - engine.right[i - shift]));
  }
  EXPECT_EQ(shift, 480u);
  EXPECT_LE(worst, 1e-6f);
}

}  // namespace
}  // namespace velto::lv2::test
