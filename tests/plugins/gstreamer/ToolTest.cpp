// The build tree's plug-in through GStreamer's own tools: gst-inspect-1.0
// reads the element's description, gst-launch-1.0 renders through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GstTestSupport.h"
#include "session/HostSession.h"
#include "session/ListenerOrientation.h"

namespace velto::gst::test {
namespace {

// One property as the element must declare it: the LV2 plug-in's range and
// default.
struct DeclaredProperty {
  const char* name;
  const char* type;  // "Float" or "Boolean"
  double minimum, maximum, fallback;
};

const DeclaredProperty kProperties[] = {
    {"azimuth", "Float", 0, 360, 0},
    {"elevation", "Float", -90, 90, 0},
    {"distance", "Float", 1, 1000, 1},
    {"mask-angle", "Float", 0, 180, 180},
    {"reverb-gain", "Float", 0, 1, 1},
    {"listener-yaw", "Float", -180, 180, 0},
    {"listener-pitch", "Float", -90, 90, 0},
    {"listener-roll", "Float", -180, 180, 0},
    {"reverb", "Boolean", 0, 1, 0},
    {"blur", "Boolean", 0, 1, 0},
    {"air-absorption", "Boolean", 0, 1, 1},
};

// gst-inspect's paragraph of one property: its line and the indented lines
// under it.
std::string propertyParagraph(const std::string& info, const std::string& name) {
  const std::string head = "\n  " + name + " ";
  const size_t at = info.find(head);
  if (at == std::string::npos) return "";
  size_t end = info.find('\n', at + 1);
  while (end != std::string::npos && info.compare(end, 5, "\n    ") == 0) end = info.find('\n', end + 1);
  return info.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(GstInspect, ListsTheElement) {
  int status = 0;
  const std::string all = run("gst-inspect-1.0", &status);
  ASSERT_EQ(status, 0) << all;
  EXPECT_NE(all.find("veltospatial:  veltospatial: Velto spatial talker"), std::string::npos) << all;
}

TEST(GstInspect, DescribesEveryPropertyWithItsRangeAndDefault) {
  int status = 0;
  const std::string info = run("gst-inspect-1.0 veltospatial", &status);
  ASSERT_EQ(status, 0) << info;
  for (const DeclaredProperty& p : kProperties) {
    SCOPED_TRACE(p.name);
    const std::string text = propertyParagraph(info, p.name);
    ASSERT_FALSE(text.empty()) << info;
    // Animated by GstController and set while playing.
    EXPECT_NE(text.find("controllable"), std::string::npos) << text;
    EXPECT_NE(text.find("changeable in NULL, READY, PAUSED or PLAYING state"), std::string::npos) << text;
    if (std::string(p.type) == "Float") {
      const size_t at = text.find("Float. Range:");
      ASSERT_NE(at, std::string::npos) << text;
      double minimum = NAN, maximum = NAN, fallback = NAN;
      ASSERT_EQ(std::sscanf(text.c_str() + at, "Float. Range: %lf - %lf Default: %lf", &minimum, &maximum, &fallback),
                3)
          << text;
      EXPECT_EQ(minimum, p.minimum);
      EXPECT_EQ(maximum, p.maximum);
      EXPECT_EQ(fallback, p.fallback);
    } else {
      EXPECT_NE(text.find(p.fallback != 0 ? "Boolean. Default: true" : "Boolean. Default: false"), std::string::npos)
          << text;
    }
  }
}

// Mono in, interleaved stereo out, at the rates the host half runs at; the
// project's licence (GStreamer's spelling of MIT) and where the third-party
// terms are.
TEST(GstInspect, DescribesThePadsAndTheLicence) {
  int status = 0;
  const std::string info = run("gst-inspect-1.0 veltospatial", &status);
  ASSERT_EQ(status, 0) << info;
  for (const char* expected : {"License                  MIT/X11", "THIRD_PARTY.md", "Filter/Effect/Audio",
                               "rate: { (int)8000, (int)11025, (int)16000, (int)22050, (int)24000, (int)32000, "
                               "(int)44100, (int)48000, (int)88200, (int)96000, (int)176400, (int)192000 }",
                               "channels: 1", "channels: 2", "channel-mask: 0x0000000000000003", "format: F32LE",
                               "Origin URL               file:///", "/share/doc/velto-spatial-audio/README.md"})
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
}

// gst-launch-1.0 from a noise source, the element's input kept beside its
// output through a tee; both files.
struct Rendered {
  Wav input, output;
};

// settings: the properties' values, whose drain (the ring-out) the output ends with.
Rendered launchNoise(int rate_hz, const std::string& properties, const session::SourceSettings& settings = {}) {
  const fs::path in = scratch("noise-in-" + std::to_string(rate_hz) + ".wav");
  const fs::path out = scratch("noise-out-" + std::to_string(rate_hz) + ".wav");
  // 47 buffers of 1024 frames: about a second. Noise at -20 dBFS stays below
  // the compressors' threshold.
  const std::string command = "gst-launch-1.0 -q audiotestsrc wave=white-noise volume=0.1 num-buffers=47"
                              " ! audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(rate_hz) +
                              " ! tee name=t t. ! queue ! wavenc ! filesink location='" + in.string() +
                              "' t. ! queue ! veltospatial " + properties + " ! wavenc ! filesink location='" +
                              out.string() + "'";
  int status = 0;
  const std::string log = run(command, &status);
  EXPECT_EQ(status, 0) << command << "\n" << log;
  Rendered r{readWav(in), readWav(out)};
  EXPECT_EQ(r.input.channels, 1);
  EXPECT_EQ(r.output.channels, 2);
  EXPECT_EQ(r.output.rate_hz, rate_hz);
  // A frame out for every frame in, and at the end the session drained.
  session::HostSession drained(rate_hz, session::BlurStage::kOnFirstUse);
  drained.settings() = settings;
  const auto ring_out = static_cast<size_t>(drained.ringOutFrames());
  EXPECT_EQ(r.output.samples.size(), 2 * (r.input.samples.size() + ring_out));
  return r;
}

// The engine's ILD at 90 degrees (about 14.5 dB, as the plug-in measures it).
class GstLaunchNoise : public ::testing::TestWithParam<int> {};

TEST_P(GstLaunchNoise, ASourceOnTheLeftIsLouderOnTheLeft) {
  const int rate = GetParam();
  const Rendered r = launchNoise(rate, "azimuth=90");
  const Stereo out = deinterleave(r.output.samples);
  ASSERT_GT(out.left.size(), static_cast<size_t>(rate) / 2);
  const double ild_db = ildDb(out);
  std::printf("%d Hz: ILD %.2f dB\n", rate, ild_db);
  EXPECT_GE(ild_db, 12.0);
  EXPECT_LE(ild_db, 16.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, GstLaunchNoise, ::testing::Values(48000, 44100, 96000),
                         [](const auto& info) { return std::to_string(info.param); });

// At 48 kHz the file is the engine's own rendering of the element's input,
// moved by the element's reported latency less the engine's own: every
// property reaches the engine, the source turned as the listener's head
// hears it.
TEST(GstLaunch, At48kHzTheOutputIsTheEngineShiftedByTheReportedLatency) {
  struct Case {
    const char* properties;
    session::SourceSettings engine;  // as the engine is to be set
  };
  std::vector<Case> cases(4);
  cases[0].properties = "azimuth=90";
  cases[0].engine.azimuth_deg = 90.0f;
  cases[1].properties = "azimuth=120 listener-yaw=30 elevation=20 distance=2 mask-angle=90 reverb=true reverb-gain=0.5";
  cases[1].engine.azimuth_deg = 90.0f;
  cases[1].engine.elevation_deg = 20.0f;
  cases[1].engine.distance_m = 2.0f;
  cases[1].engine.mask_angle_deg = 90.0f;
  cases[1].engine.reverb = true;
  cases[1].engine.reverb_gain = 0.5f;
  cases[2].properties = "azimuth=300 blur=true air-absorption=false distance=5";
  cases[2].engine.azimuth_deg = 300.0f;
  cases[2].engine.blur = true;
  cases[2].engine.air_absorption = false;
  cases[2].engine.distance_m = 5.0f;
  cases[3].properties = "azimuth=210 elevation=10 listener-yaw=15 listener-pitch=30 listener-roll=20";
  const session::HeadDirection turned = session::headRelativeDirection(210.0f, 10.0f, {15.0f, 30.0f, 20.0f});
  cases[3].engine.azimuth_deg = turned.azimuth_deg;
  cases[3].engine.elevation_deg = turned.elevation_deg;

  const long latency = reportedLatencyFrames(48000);
  const long shift = latency - SpatialAudioProcessor::kDirectLatencyFrames;
  EXPECT_EQ(shift, kBlockFrames);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    const Rendered r = launchNoise(48000, c.properties, c.engine);
    const Stereo out = deinterleave(r.output.samples);
    // The input and the silence the element drains its session with at the
    // end of the stream: the reverberation's tail comes out whole.
    std::vector<float> input = r.input.samples;
    input.resize(out.left.size(), 0.0f);
    const Stereo engine = velto::test::renderEngine(input, c.engine);
    EXPECT_LE(worstDifference(out, engine, static_cast<size_t>(shift)), 1e-6f);
  }
}

// Rates the session does not run at, other channel counts and integer
// samples are refused when the pipeline links, not rendered wrongly.
TEST(GstLaunch, RefusesWhatTheElementDoesNotTake) {
  for (const char* caps : {"audio/x-raw,channels=1,rate=12000", "audio/x-raw,channels=2,rate=48000",
                           "audio/x-raw,format=S16LE,channels=1,rate=48000"}) {
    SCOPED_TRACE(caps);
    int status = 0;
    const std::string log = run(std::string("gst-launch-1.0 -q audiotestsrc num-buffers=1 ! ") + caps +
                                    " ! veltospatial ! fakesink",
                                &status);
    EXPECT_NE(status, 0) << log;
    EXPECT_NE(log.find("veltospatial0 can't handle caps"), std::string::npos) << log;
  }
}

// What a pipeline compensates is what it hears: a click's near-ear peak
// comes out the reported latency after it went in, plus the head-related
// response's own onset (2 to 5 frames at 48 kHz for the front and the left)
// and a frame for the resamplers' rounding.
class GstLaunchClick : public ::testing::TestWithParam<int> {};

TEST_P(GstLaunchClick, ComesOutAtTheReportedLatency) {
  const int rate = GetParam();
  const long latency = reportedLatencyFrames(rate);
  EXPECT_EQ(latency, session::HostSession(rate, session::BlurStage::kOnFirstUse).latencyFrames());
  std::vector<float> input(static_cast<size_t>(rate) / 5, 0.0f);
  const size_t click = 1000;
  input[click] = 0.5f;
  const fs::path in = scratch("click-" + std::to_string(rate) + ".wav");
  writeMonoWav(in, input, rate);
  for (const int azimuth : {0, 90}) {
    SCOPED_TRACE(azimuth);
    const fs::path out = scratch("click-out-" + std::to_string(rate) + ".wav");
    const std::string command = "gst-launch-1.0 -q filesrc location='" + in.string() +
                                "' ! wavparse ! veltospatial air-absorption=false azimuth=" + std::to_string(azimuth) +
                                " ! wavenc ! filesink location='" + out.string() + "'";
    int status = 0;
    const std::string log = run(command, &status);
    ASSERT_EQ(status, 0) << command << "\n" << log;
    const Stereo heard = deinterleave(readWav(out).samples);
    ASSERT_EQ(heard.left.size(),
              input.size() + static_cast<size_t>(session::HostSession(rate, session::BlurStage::kOnFirstUse).ringOutFrames()));
    size_t peak = 0;
    for (size_t i = 0; i < heard.left.size(); ++i)
      if (std::abs(heard.left[i]) > std::abs(heard.left[peak])) peak = i;
    const double onset_frames = static_cast<double>(peak) - static_cast<double>(click) - static_cast<double>(latency);
    std::printf("%d Hz, azimuth %d: latency %ld, near-ear peak %+.0f frames later\n", rate, azimuth, latency,
                onset_frames);
    EXPECT_GE(onset_frames, 0.0);
    EXPECT_LE(onset_frames, 6.0 * rate / 48000.0 + 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, GstLaunchClick,
                         ::testing::Values(8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400,
                                           192000),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace velto::gst::test
