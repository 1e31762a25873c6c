// Away from 48 kHz the plug-in resamples around the engine. The delay it
// reports must be the one a host hears, the FIFO must never run dry whatever
// the call sizes, and rates it cannot run at are refused with a message in
// the host's log.
#include <gtest/gtest.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <soxr.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

#include "PluginHarness.h"
#include "SpatialPlugin.h"

namespace velto::lv2::test {
namespace {

// A band-limited test signal (below 16 kHz, resampled without loss by both
// rates' filters) sampled at any rate: noise at 48 kHz through soxr.
std::vector<float> atRate(const std::vector<float>& at48k, double rate_hz) {
  if (rate_hz == 48000.0) return at48k;
  std::vector<float> out(static_cast<size_t>(static_cast<double>(at48k.size()) * rate_hz / 48000.0));
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  size_t done = 0;
  soxr_oneshot(48000.0, rate_hz, 1, at48k.data(), at48k.size(), nullptr, out.data(), out.size(), &done, nullptr,
               &quality, nullptr);
  out.resize(done);
  return out;
}

std::vector<float> lowpassedNoise(size_t frames, unsigned seed) {
  // Two passes of a 6-tap running mean: nothing left near 24 kHz to alias.
  std::vector<float> x = talkerNoise(frames, seed, 0.3f);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      float sum = 0.0f;
      for (size_t k = 0; k < 6 && k <= i; ++k) sum += x[i - k];
      y[i] = sum / 6.0f;
    }
    x = y;
  }
  return x;
}

class ResampledRates : public ::testing::TestWithParam<double> {};

// The report is the FIFO's measured lead plus the 48 kHz delays (480 + 576,
// rounded up to 1120 at 44.1 kHz) converted; whatever the lead, the signal
// must arrive at exactly the reported delay. Measured against the engine's
// own 48 kHz rendering brought to the host's rate: the plug-in's output must
// match it delayed by the report less the engine's own 576 frames (converted).
TEST_P(ResampledRates, TheReportedDelayIsTheDelayHeard) {
  const double rate = GetParam();
  const std::vector<float> source = lowpassedNoise(48000, 21);
  session::SourceSettings settings;
  settings.azimuth_deg = 60.0f;
  const Stereo engine = renderEngine(source, settings);
  const std::vector<float> engine_left = atRate(engine.left, rate);

  PluginInstance plugin(rate);
  ASSERT_TRUE(plugin.valid());
  plugin.control(kPortAzimuth) = 60.0f;
  const Stereo out = plugin.render(atRate(source, rate), randomCalls(200, 3000, 22));
  const double reported = plugin.latency();
  std::printf("%g Hz: reported latency %g frames (%.2f ms)\n", rate, reported, 1000.0 * reported / rate);
  const double engine_part = SpatialAudioProcessor::kDirectLatencyFrames * rate / 48000.0;
  const double lag = bestLag(out.left, engine_left, static_cast<int>(reported - engine_part) - 200,
                             static_cast<int>(reported - engine_part) + 200);
  EXPECT_NEAR(lag, reported - engine_part, 0.25);
  EXPECT_EQ(reported, std::round(reported));
}

// Long runs in calls of every size from 1 to 8192: the FIFO's lead always
// covers what the resamplers still hold back.
TEST_P(ResampledRates, TheFifoNeverRunsDry) {
  const double rate = GetParam();
  SpatialPlugin plugin(rate);
  std::vector<float> in(8192, 0.0f), left(8192), right(8192);
  for (int i = 0; i < 8192; ++i) in[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
  float latency = 0.0f;
  plugin.connectPort(kPortInput, in.data());
  plugin.connectPort(kPortLeft, left.data());
  plugin.connectPort(kPortRight, right.data());
  plugin.connectPort(kPortLatency, &latency);
  for (uint32_t n : {1u, 2u, 3u, 147u, 160u, 255u, 256u, 257u, 480u, 1000u, 4096u, 8192u}) {
    for (uint32_t t = 0; t < static_cast<uint32_t>(rate); t += n) plugin.run(n);
  }
  for (uint32_t n : randomCalls(2000, 8192, 23)) plugin.run(n);
  EXPECT_EQ(plugin.shortfallFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledRates,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 88200.0,
                                           96000.0, 176400.0, 192000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

// A host's log, collecting what the plug-in says, and the features that
// hand it to the plug-in (they point into the object, which stays put).
struct HostLog {
  static constexpr LV2_URID kError = 1, kOther = 2;
  std::string errors;
  LV2_URID_Map urid_map{this, &HostLog::map};
  LV2_Log_Log log{this, &HostLog::printf, &HostLog::vprintf};
  const LV2_Feature map_feature{LV2_URID__map, &urid_map};
  const LV2_Feature log_feature{LV2_LOG__log, &log};
  const LV2_Feature* features[3] = {&map_feature, &log_feature, nullptr};

  HostLog() = default;
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  static LV2_URID map(LV2_URID_Map_Handle, const char* uri) {
    return std::strcmp(uri, LV2_LOG__Error) == 0 ? kError : kOther;
  }
  static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (type == kError) static_cast<HostLog*>(handle)->errors += text;
    return n;
  }
  static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vprintf(handle, type, format, args);
    va_end(args);
    return n;
  }
};

TEST(SampleRates, OtherRatesAreRefusedThroughTheHostLog) {
  HostLog host;
  for (double rate : {4000.0, 12000.0, 64000.0, 384000.0, 48000.5}) {
    host.errors.clear();
    PluginInstance plugin(rate, host.features);
    EXPECT_FALSE(plugin.valid()) << rate;
    char expected[256];
    formatRateRefusal(rate, expected, sizeof expected);
    EXPECT_EQ(host.errors, std::string(expected) + "\n");
  }
  EXPECT_NE(host.errors.find("8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400 or 192000 Hz"),
            std::string::npos);
}

// The refusal names the rate the host asked for, digit for digit: six
// significant digits once refused 44100.0000001 Hz as "44100 Hz".
TEST(SampleRates, TheRefusalNamesTheRateExactlyAsAsked) {
  HostLog host;
  const std::pair<double, const char*> cases[] = {{44100.0000001, "44100.0000001"},
                                                  {47999.999999999993, "47999.99999999999"},
                                                  {96000.5, "96000.5"},
                                                  {12000.0, "12000"},
                                                  {1e6, "1000000"},
                                                  {1e300, "1e+300"}};
  for (const auto& [rate, shown] : cases) {
    host.errors.clear();
    PluginInstance plugin(rate, host.features);
    EXPECT_FALSE(plugin.valid()) << shown;
    EXPECT_EQ(host.errors, std::string("velto-spatial: sample rate ") + shown +
                               " Hz is not supported; run the host at 8000, 11025, 16000, 22050, 24000, 32000, "
                               "44100, 48000, 88200, 96000, 176400 or 192000 Hz\n");
  }
}

TEST(SampleRates, WithoutAHostLogTheRefusalGoesToStandardError) {
  testing::internal::CaptureStderr();
  PluginInstance plugin(12000.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(plugin.valid());
  EXPECT_NE(err.find("sample rate 12000 Hz is not supported"), std::string::npos) << err;
}

TEST(SampleRates, SupportedRatesStart) {
  for (const double rate : session::kHostRatesHz) {
    PluginInstance plugin(rate);
    EXPECT_TRUE(plugin.valid()) << rate;
  }
}

}  // namespace
}  // namespace velto::lv2::test
