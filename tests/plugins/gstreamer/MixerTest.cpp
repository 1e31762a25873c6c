// The conference element "veltomixer" through GStreamer itself: gst-inspect
// reads its pads and properties, gst-launch mixes talkers through it (each
// with the interaural level difference it has alone in veltospatial), and
// pipelines built in-process add and release talkers while playing.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "GstTestSupport.h"
#include "session/Conference.h"

namespace velto::gst::test {
namespace {

// The level of a tone of frequency_hz in x (Goertzel over [from, to)), dB.
double toneDb(const std::vector<float>& x, double frequency_hz, int rate_hz, size_t from = 0, size_t to = SIZE_MAX) {
  const double w = 2.0 * M_PI * frequency_hz / rate_hz;
  double s1 = 0.0, s2 = 0.0;
  to = std::min(to, x.size());
  for (size_t i = from; i < to; ++i) {
    const double s0 = x[i] + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
  return 10.0 * std::log10(power / static_cast<double>(std::max<size_t>(to - from, 1)) + 1e-30);
}

std::string tone(double frequency_hz, int rate_hz, int buffers, bool live = false) {
  return "audiotestsrc wave=sine volume=0.2 freq=" + std::to_string(frequency_hz) +
         " num-buffers=" + std::to_string(buffers) + (live ? " is-live=true" : "") +
         " ! audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(rate_hz);
}

Stereo launch(const std::string& pipeline, const fs::path& out) {
  int status = 0;
  const std::string command = "gst-launch-1.0 -q " + pipeline + " ! wavenc ! filesink location='" + out.string() + "'";
  const std::string log = run(command, &status);
  EXPECT_EQ(status, 0) << command << "\n" << log;
  const Wav wav = readWav(out);
  EXPECT_EQ(wav.channels, 2);
  return deinterleave(wav.samples);
}

TEST(MixerInspect, ListsThePadsTheTalkersPropertiesAndTheListenersControls) {
  int status = 0;
  const std::string info = run("gst-inspect-1.0 veltomixer", &status);
  ASSERT_EQ(status, 0) << info;
  for (const char* expected :
       {"GstAudioAggregator", "SINK template: 'sink_%u'", "Availability: On request", "Type: GstVeltoMixerPad",
        "channels: 1", "channels: 2", "listener-yaw", "listener-pitch", "listener-roll", "max-talkers", "shared-room",
        "azimuth", "reverb-gain", "air-absorption", "controllable"}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
}

// Two talkers, on the left (90) at 500 Hz and on the right (270) at 3 kHz,
// mixed: each frequency has, in the mix, the level difference between the
// ears that its talker has alone through veltospatial (within 0.2 dB), the
// left louder at 500 Hz and the right at 3 kHz. At the end the mix drains:
// as many frames again as the conference's ring-out.
class MixerLaunch : public ::testing::TestWithParam<int> {};

TEST_P(MixerLaunch, TwoPadsAt90And270EachKeepTheirOwnLevelDifference) {
  const int rate = GetParam();
  constexpr int kBuffers = 60;  // of 1024 frames
  const std::string r = std::to_string(rate);
  const Stereo mix = launch("veltomixer name=m sink_0::azimuth=90 sink_1::azimuth=270 " + tone(500, rate, kBuffers) +
                                " ! m.sink_0 " + tone(3000, rate, kBuffers) + " ! m.sink_1 m.",
                            scratch("mix-" + r + ".wav"));
  const Stereo left_alone =
      launch(tone(500, rate, kBuffers) + " ! veltospatial azimuth=90", scratch("left-" + r + ".wav"));
  const Stereo right_alone =
      launch(tone(3000, rate, kBuffers) + " ! veltospatial azimuth=270", scratch("right-" + r + ".wav"));
  const size_t from = static_cast<size_t>(rate) / 5, to = static_cast<size_t>(kBuffers) * 1024;
  ASSERT_GE(mix.left.size(), to);
  const double ild_500 = toneDb(mix.left, 500, rate, from, to) - toneDb(mix.right, 500, rate, from, to);
  const double ild_3000 = toneDb(mix.left, 3000, rate, from, to) - toneDb(mix.right, 3000, rate, from, to);
  const double alone_500 =
      toneDb(left_alone.left, 500, rate, from, to) - toneDb(left_alone.right, 500, rate, from, to);
  const double alone_3000 =
      toneDb(right_alone.left, 3000, rate, from, to) - toneDb(right_alone.right, 3000, rate, from, to);
  std::printf("%d Hz: ILD at 500 Hz %.2f dB (alone %.2f), at 3 kHz %.2f dB (alone %.2f)\n", rate, ild_500, alone_500,
              ild_3000, alone_3000);
  EXPECT_GT(ild_500, 3.0);
  EXPECT_LT(ild_3000, -6.0);
  EXPECT_NEAR(ild_500, alone_500, 0.2);
  EXPECT_NEAR(ild_3000, alone_3000, 0.2);
  const session::Conference conference(rate, 1, session::BlurStage::kOnFirstUse);
  EXPECT_EQ(mix.left.size(), static_cast<size_t>(kBuffers) * 1024 + static_cast<size_t>(conference.ringOutFrames()));
}

INSTANTIATE_TEST_SUITE_P(Rates, MixerLaunch, ::testing::Values(48000, 44100, 16000),
                         [](const auto& info) { return std::to_string(info.param); });

// Live sources: the mix runs on the clock and ends when the last talker
// does, its tails drained.
TEST(MixerLaunch, LiveSourcesAreMixedAndDrained) {
  const Stereo mix = launch("veltomixer name=m sink_0::azimuth=90 " + tone(500, 48000, 20, true) + " ! m.sink_0 " +
                                tone(3000, 48000, 30, true) + " ! m.sink_1 m.",
                            scratch("live.wav"));
  const session::Conference conference(48000.0, 1, session::BlurStage::kOnFirstUse);
  EXPECT_GE(mix.left.size(), 30u * 1024 + static_cast<size_t>(conference.ringOutFrames()));
  EXPECT_GT(toneDb(mix.left, 500, 48000, 4800, 20 * 1024) - toneDb(mix.right, 500, 48000, 4800, 20 * 1024), 3.0);
}

// The latency query: upstream's, the base class's buffer, and the
// conference's.
TEST(MixerLatency, AddsTheConferencesLatency) {
  useBuildTreePlugin();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("veltomixer name=m ! fakesink " + tone(500, 44100, -1, true) + " ! m.sink_0").c_str(), &error);
  ASSERT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "?");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  g_usleep(200000);
  GstElement* m = gst_bin_get_by_name(GST_BIN(pipeline), "m");
  GstPad* src = gst_element_get_static_pad(m, "src");
  GstQuery* query = gst_query_new_latency();
  ASSERT_TRUE(gst_pad_query(src, query));
  gboolean live = FALSE;
  GstClockTime min = 0, max = 0;
  gst_query_parse_latency(query, &live, &min, &max);
  gst_query_unref(query);
  guint64 buffer_ns = 0;
  g_object_get(m, "output-buffer-duration", &buffer_ns, nullptr);
  const session::Conference conference(44100.0, 1, session::BlurStage::kOnFirstUse);
  const GstClockTime ours = gst_util_uint64_scale_int_round(static_cast<guint64>(conference.latencyFrames()),
                                                            GST_SECOND, 44100);
  // audiotestsrc's live latency is one of its buffers (1024 frames).
  const GstClockTime upstream = gst_util_uint64_scale_int_round(1024, GST_SECOND, 44100);
  EXPECT_TRUE(live);
  // Each term rounded to the nanosecond.
  EXPECT_LE(std::llabs(static_cast<long long>(min) - static_cast<long long>(upstream + buffer_ns + ours)), 2);
  gst_object_unref(src);
  gst_object_unref(m);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// The mix's output as it leaves the element: both ears, and whether a
// buffer was a gap or did not start where the one before ended.
class OutputRecorder {
 public:
  explicit OutputRecorder(GstPad* pad) {
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer self) {
          static_cast<OutputRecorder*>(self)->note(GST_PAD_PROBE_INFO_BUFFER(info));
          return GST_PAD_PROBE_OK;
        },
        this, nullptr);
  }
  size_t frames() const {
    std::lock_guard lock(mutex_);
    return left_.size();
  }
  // Waits until frames have come out (or ten seconds have passed).
  void waitFor(size_t frames) const {
    for (int i = 0; i < 10000 && this->frames() < frames; ++i) g_usleep(1000);
  }
  Stereo ears() const {
    std::lock_guard lock(mutex_);
    return {left_, right_};
  }
  int gaps() const {
    std::lock_guard lock(mutex_);
    return gaps_;
  }
  int breaks() const {
    std::lock_guard lock(mutex_);
    return breaks_;
  }

 private:
  void note(GstBuffer* buffer) {
    std::lock_guard lock(mutex_);
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP)) ++gaps_;
    if (GST_CLOCK_TIME_IS_VALID(next_) && GST_BUFFER_PTS(buffer) != next_) ++breaks_;
    next_ = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    const auto* f = reinterpret_cast<const float*>(map.data);
    for (size_t i = 0; i + 1 < map.size / sizeof(float); i += 2) {
      left_.push_back(f[i]);
      right_.push_back(f[i + 1]);
    }
    gst_buffer_unmap(buffer, &map);
  }

  mutable std::mutex mutex_;
  std::vector<float> left_, right_;
  GstClockTime next_ = GST_CLOCK_TIME_NONE;
  int gaps_ = 0, breaks_ = 0;
};

// Talkers come and go while the mix plays, from live sources: a 500 Hz
// talker on the left from the start, a 3 kHz one on the right requested and
// linked a second in, the first released another second later. The output's
// buffers follow one another without a gap or a break in their timestamps;
// each talker is heard from when it came at a steady level, the released one
// until its delay has passed and no longer.
TEST(MixerPads, TalkersAddedAndReleasedWhilePlayingLeaveNoGap) {
  useBuildTreePlugin();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("veltomixer name=m sink_0::azimuth=90 ! audio/x-raw,rate=48000 ! fakesink sync=true " +
       tone(500, 48000, -1, true) + " ! m.sink_0")
          .c_str(),
      &error);
  ASSERT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "?");
  GstElement* m = gst_bin_get_by_name(GST_BIN(pipeline), "m");
  GstPad* src = gst_element_get_static_pad(m, "src");
  const OutputRecorder output(src);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  output.waitFor(48000);
  GstElement* second = gst_parse_bin_from_description((tone(3000, 48000, -1, true) + " ! queue").c_str(), TRUE, &error);
  ASSERT_NE(second, nullptr);
  gst_bin_add(GST_BIN(pipeline), second);
  GstPad* second_pad = gst_element_request_pad_simple(m, "sink_%u");
  ASSERT_NE(second_pad, nullptr);
  g_object_set(second_pad, "azimuth", 270.0f, nullptr);
  GstPad* second_out = gst_element_get_static_pad(second, "src");
  ASSERT_EQ(gst_pad_link(second_out, second_pad), GST_PAD_LINK_OK);
  gst_object_unref(second_out);
  gst_element_sync_state_with_parent(second);
  const size_t added_at = output.frames();

  output.waitFor(added_at + 48000);
  GstPad* first_pad = gst_element_get_static_pad(m, "sink_0");
  GstPad* first_peer = gst_pad_get_peer(first_pad);
  gst_pad_unlink(first_peer, first_pad);
  gst_element_release_request_pad(m, first_pad);
  gst_object_unref(first_pad);
  gst_object_unref(first_peer);
  const size_t released_at = output.frames();
  output.waitFor(released_at + 48000);
  gst_element_set_state(pipeline, GST_STATE_NULL);

  EXPECT_EQ(output.gaps(), 0);
  EXPECT_EQ(output.breaks(), 0);
  const Stereo ears = output.ears();
  // The delay, and a 100 ms margin for the moments the test's thread took
  // to notice the frames counted.
  const size_t settle = session::SourceSession::kLatencyFrames + 4800;
  const size_t end = ears.left.size();
  std::printf("frames: added at %zu, released at %zu, %zu in all\n", added_at, released_at, end);
  ASSERT_GT(end, released_at + settle + 9600);
  const auto level = [&](const std::vector<float>& ear, double f, size_t from, size_t to) {
    return toneDb(ear, f, 48000, from, to);
  };
  // The 3 kHz talker: absent before it came, then steady.
  const double steady = level(ears.right, 3000, added_at + settle, released_at);
  EXPECT_LT(level(ears.right, 3000, 4800, added_at), steady - 60.0);
  EXPECT_NEAR(level(ears.right, 3000, released_at + settle, end), steady, 0.2);
  // The 500 Hz talker: steady until it left, then gone once its delay has passed.
  const double first = level(ears.left, 500, 4800, added_at);
  EXPECT_NEAR(level(ears.left, 500, added_at + settle, released_at), first, 0.2);
  EXPECT_LT(level(ears.left, 500, released_at + settle, end), first - 60.0);

  gst_object_unref(second_pad);
  gst_object_unref(src);
  gst_object_unref(m);
  gst_object_unref(pipeline);
}

// The talker slots are the conference's: a request beyond max-talkers is
// refused.
TEST(MixerPads, ARequestBeyondTheSlotsIsRefused) {
  useBuildTreePlugin();
  GstElement* m = gst_element_factory_make("veltomixer", nullptr);
  ASSERT_NE(m, nullptr);
  g_object_set(m, "max-talkers", 2u, nullptr);
  GstPad* a = gst_element_request_pad_simple(m, "sink_%u");
  GstPad* b = gst_element_request_pad_simple(m, "sink_%u");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(gst_element_request_pad_simple(m, "sink_%u"), nullptr);
  gst_element_release_request_pad(m, a);
  GstPad* c = gst_element_request_pad_simple(m, "sink_%u");
  EXPECT_NE(c, nullptr);
  for (GstPad* p : {a, b, c})
    if (p != nullptr) gst_object_unref(p);
  gst_object_unref(m);
}

}  // namespace
}  // namespace velto::gst::test
