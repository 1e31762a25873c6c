// The build tree's plug-in in pipelines built in-process, for what the tools
// cannot do: ask for the latency, change a property or seek mid-stream, mark
// a buffer discontinuous. Pad probes record what goes into the element and
// what comes out.
#include <gst/audio/audio.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GstTestSupport.h"
#include "session/HostSession.h"

namespace velto::gst::test {
namespace {

// The samples through one pad in runs: a run starts at each flush and at
// each discontinuous buffer; each buffer's timestamp and duration.
class PadRecorder {
 public:
  struct Run {
    GstClockTime first_pts = GST_CLOCK_TIME_NONE;
    std::vector<float> samples;
  };
  struct Timing {
    GstClockTime pts, duration;
    bool operator==(const Timing&) const = default;
  };

  explicit PadRecorder(GstPad* pad) {
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        [](GstPad*, GstPadProbeInfo* info, gpointer self) {
          static_cast<PadRecorder*>(self)->note(info);
          return GST_PAD_PROBE_OK;
        },
        this, nullptr);
  }

  std::vector<Run> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<Timing> timings() const {
    std::lock_guard lock(mutex_);
    return timings_;
  }

 private:
  void note(GstPadProbeInfo* info) {
    std::lock_guard lock(mutex_);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
      if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) startRun();
      return;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_IS_DISCONT(buffer)) startRun();
    if (runs_.empty()) runs_.emplace_back();
    Run& run = runs_.back();
    if (run.samples.empty()) run.first_pts = GST_BUFFER_PTS(buffer);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const auto* data = reinterpret_cast<const float*>(map.data);
    run.samples.insert(run.samples.end(), data, data + map.size / sizeof(float));
    gst_buffer_unmap(buffer, &map);
    timings_.push_back({GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer)});
  }
  void startRun() {
    if (runs_.empty() || !runs_.back().samples.empty()) runs_.emplace_back();
  }

  mutable std::mutex mutex_;
  std::vector<Run> runs_;
  std::vector<Timing> timings_;
};

// A pipeline from gst_parse_launch with the element named "v", its input
// and output recorded.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description) {
    useBuildTreePlugin();
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (pipeline_ == nullptr) {
      ADD_FAILURE() << description << ": " << (error != nullptr ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    element_ = gst_bin_get_by_name(GST_BIN(pipeline_), "v");
    sink_pad_ = gst_element_get_static_pad(element_, "sink");
    src_pad_ = gst_element_get_static_pad(element_, "src");
  }
  ~Pipeline() {
    if (pipeline_ == nullptr) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(src_pad_);
    gst_object_unref(sink_pad_);
    gst_object_unref(element_);
    gst_object_unref(pipeline_);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool valid() const { return pipeline_ != nullptr; }
  GstElement* pipeline() { return pipeline_; }
  GstElement* element() { return element_; }
  GstPad* sinkPad() { return sink_pad_; }
  GstPad* srcPad() { return src_pad_; }

  // Probes run in the order added: the recorders come after whatever a
  // test adds to the element's pads first.
  void record() {
    input_ = std::make_unique<PadRecorder>(sink_pad_);
    output_ = std::make_unique<PadRecorder>(src_pad_);
  }
  const PadRecorder& input() const { return *input_; }
  const PadRecorder& output() const { return *output_; }

  void play() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  // Plays (if not already playing) until the end of the stream.
  void runToEnd() {
    play();
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr) << "no end of stream";
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
    }
    gst_message_unref(message);
    gst_object_unref(bus);
  }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* element_ = nullptr;
  GstPad* sink_pad_ = nullptr;
  GstPad* src_pad_ = nullptr;
  std::unique_ptr<PadRecorder> input_, output_;
};

std::string noiseSource(int rate_hz, int buffers) {
  std::string source = "audiotestsrc wave=white-noise volume=0.1";
  if (buffers > 0) source += " num-buffers=" + std::to_string(buffers);
  return source + " ! audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(rate_hz);
}

GstClockTime framesToTime(int64_t frames, int rate_hz) {
  return gst_util_uint64_scale_int_round(static_cast<guint64>(frames), GST_SECOND, rate_hz);
}

// The session's latency, on top of upstream's: from a live source, whose
// own latency is a buffer, and from a file-like one, whose is none.
TEST(LatencyQuery, AddsTheSessionsLatencyToUpstreams) {
  for (const int rate : {44100, 48000, 96000}) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (live ? " Hz, live" : " Hz"));
      const Latencies latency = queryLatency(rate, live);
      ASSERT_TRUE(latency.answered);
      const GstClockTime ours =
          framesToTime(session::HostSession(rate, session::BlurStage::kOnFirstUse).latencyFrames(), rate);
      EXPECT_EQ(latency.min, latency.upstream_min + ours);
      if (GST_CLOCK_TIME_IS_VALID(latency.upstream_max)) {
        EXPECT_EQ(latency.max, latency.upstream_max + ours);
      } else {
        EXPECT_FALSE(GST_CLOCK_TIME_IS_VALID(latency.max));
      }
      if (live) {
        EXPECT_GT(latency.upstream_min, 0u);
      }
    }
  }
}

// Every buffer out carries its input's timestamp and duration; the one more
// at the end, the session's drain, starts where the last one ended, and so
// does the drain pushed ahead of each input buffer numbered in drained_before
// (a discontinuity's).
void expectTimingsKept(const Pipeline& p, const std::vector<size_t>& drained_before = {}) {
  const std::vector<PadRecorder::Timing> in = p.input().timings(), out = p.output().timings();
  ASSERT_FALSE(in.empty());
  ASSERT_EQ(out.size(), in.size() + drained_before.size() + 1);
  std::vector<PadRecorder::Timing> passed;
  size_t at = 0;
  for (size_t i = 0; i < in.size(); ++i, ++at) {
    if (std::find(drained_before.begin(), drained_before.end(), i) != drained_before.end()) {
      EXPECT_EQ(out[at].pts, in[i - 1].pts + in[i - 1].duration) << "drain before buffer " << i;
      ++at;
    }
    passed.push_back(out[at]);
  }
  EXPECT_EQ(in, passed);
  EXPECT_EQ(out.back().pts, in.back().pts + in.back().duration);
}

size_t ringOutFrames(int rate_hz, bool reverb = false) {
  session::HostSession session(rate_hz, session::BlurStage::kOnFirstUse);
  session.settings().reverb = reverb;
  return static_cast<size_t>(session.ringOutFrames());
}

// The azimuth moves from 90 to 270 at the first buffer of the second half
// (frame 48128 of 96256: buffers of 1024 frames), set by the application from
// the streaming thread, or by a controller from its time line.
TEST(MidStream, TheAzimuthMovesWhilePlaying) {
  constexpr int kRate = 48000;
  constexpr GstClockTime kHalf = GST_SECOND;
  for (const bool controller : {false, true}) {
    SCOPED_TRACE(controller ? "control binding" : "g_object_set");
    Pipeline p(noiseSource(kRate, 94) + " ! veltospatial name=v azimuth=90 ! fakesink sync=false");
    ASSERT_TRUE(p.valid());
    GstControlSource* source = nullptr;
    if (controller) {
      // A step at 1 s; the binding maps [0, 1] onto the range 0 to 360 degrees.
      source = gst_interpolation_control_source_new();
      g_object_set(source, "mode", GST_INTERPOLATION_MODE_NONE, nullptr);
      gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, 90.0 / 360.0);
      gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), kHalf, 270.0 / 360.0);
      gst_object_add_control_binding(GST_OBJECT(p.element()),
                                     gst_direct_control_binding_new(GST_OBJECT(p.element()), "azimuth", source));
    } else {
      gst_pad_add_probe(
          p.sinkPad(), GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad* pad, GstPadProbeInfo* info, gpointer) {
            if (GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)) >= kHalf)
              g_object_set(GST_PAD_PARENT(pad), "azimuth", 270.0f, nullptr);
            return GST_PAD_PROBE_OK;
          },
          nullptr, nullptr);
    }
    p.record();
    p.runToEnd();
    if (source != nullptr) gst_object_unref(source);

    const std::vector<PadRecorder::Run> out = p.output().runs();
    ASSERT_EQ(out.size(), 1u);
    const Stereo heard = deinterleave(out[0].samples);
    ASSERT_EQ(heard.left.size(), 94u * 1024u + ringOutFrames(kRate));
    // Before: from 0.1 s (past the latency) to the change; after: from 0.1 s
    // past it (the latency, the block the change waits for and the 256-frame
    // crossfade are 37 ms).
    const double before_db = ildDb(heard, 4800, 48128);
    const double after_db = ildDb(heard, 48128 + 4800);
    std::printf("ILD %.2f dB before, %.2f dB after\n", before_db, after_db);
    EXPECT_GE(before_db, 12.0);
    EXPECT_LE(after_db, -12.0);
    float azimuth = 0.0f;
    g_object_get(p.element(), "azimuth", &azimuth, nullptr);
    EXPECT_EQ(azimuth, 270.0f);
    expectTimingsKept(p);
  }
}

// Blocks the element's output at its tenth buffer, tells the test, and lets
// everything through once the test removes it.
struct OutputBlock {
  int buffers = 0;
  std::promise<void> blocked;

  static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo*, gpointer self) {
    auto& block = *static_cast<OutputBlock*>(self);
    if (++block.buffers != 10) return GST_PAD_PROBE_PASS;
    block.blocked.set_value();
    return GST_PAD_PROBE_OK;
  }
};

// Marks the element's 20th input buffer discontinuous.
GstPadProbeReturn markDiscontinuity(GstPad*, GstPadProbeInfo* info, gpointer self) {
  if (++*static_cast<int*>(self) != 20) return GST_PAD_PROBE_OK;
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

// After a flushing seek, or a buffer marked discontinuous, the element starts
// from silence: what follows is the engine's rendering of the input from
// there on, exactly, as a fresh session gives it (at 48 kHz, one adapter
// block late), with nothing of the audio before. A discontinuity first
// pushes out what the session held, where the buffer before it ended; a
// flush drops it.
TEST(Restart, AfterAFlushingSeekOrADiscontinuityTheOutputIsAFreshSessions) {
  constexpr int kRate = 48000;
  session::SourceSettings s;
  s.azimuth_deg = 90.0f;
  s.reverb = true;  // a tail that would carry over
  for (const bool seek : {true, false}) {
    SCOPED_TRACE(seek ? "flushing seek" : "discontinuity");
    Pipeline p(noiseSource(kRate, seek ? 0 : 40) +
               " ! veltospatial name=v azimuth=90 reverb=true ! fakesink sync=false");
    ASSERT_TRUE(p.valid());
    OutputBlock block;
    int input_buffers = 0;
    gulong block_id = 0;
    if (seek) {
      block_id = gst_pad_add_probe(p.srcPad(),
                                   static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                                   OutputBlock::probe, &block, nullptr);
    } else {
      gst_pad_add_probe(p.sinkPad(), GST_PAD_PROBE_TYPE_BUFFER, markDiscontinuity, &input_buffers, nullptr);
    }
    p.record();
    if (seek) {
      p.play();
      ASSERT_EQ(block.blocked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
      // From 0.5 s to 1 s, where the source ends.
      ASSERT_TRUE(gst_element_seek(p.pipeline(), 1.0, GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                   GST_SEEK_TYPE_SET, GST_SECOND / 2, GST_SEEK_TYPE_SET, GST_SECOND));
      gst_pad_remove_probe(p.srcPad(), block_id);
    }
    p.runToEnd();

    const std::vector<PadRecorder::Run> in = p.input().runs(), out = p.output().runs();
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GT(out[0].samples.size(), 0u);
    const PadRecorder::Run& after_in = in[1];
    const PadRecorder::Run& after_out = out[1];
    EXPECT_EQ(after_out.first_pts, after_in.first_pts);
    if (seek) {
      EXPECT_EQ(after_in.first_pts, GST_SECOND / 2);
      EXPECT_EQ(after_in.samples.size(), static_cast<size_t>(kRate / 2));
    } else {
      EXPECT_EQ(after_in.first_pts, framesToTime(19 * 1024, kRate));
      expectTimingsKept(p, {19});
      EXPECT_EQ(out[0].samples.size(), 2 * (in[0].samples.size() + ringOutFrames(kRate, true)));
    }
    const Stereo heard = deinterleave(after_out.samples);
    ASSERT_EQ(heard.left.size(), after_in.samples.size() + ringOutFrames(kRate, true));
    std::vector<float> drained = after_in.samples;
    drained.resize(heard.left.size(), 0.0f);
    const Stereo engine = lv2::test::renderEngine(drained, s);
    EXPECT_LE(worstDifference(heard, engine, kBlockFrames), 1e-6f);
  }
}


double energy(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float x : samples) sum += static_cast<double>(x) * x;
  return sum;
}

double everySample(const std::vector<PadRecorder::Run>& runs) {
  double sum = 0.0;
  for (const PadRecorder::Run& run : runs) sum += energy(run.samples);
  return sum;
}

// Marks every n-th input buffer of the element discontinuous (the first
// of the stream is anyway).
struct DiscontinuityMarker {
  int every = 0;
  int buffers = 0;

  static GstPadProbeReturn probe(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto& marker = *static_cast<DiscontinuityMarker*>(self);
    if (marker.every == 0 || ++marker.buffers % marker.every != 0) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
  }
};

// Output energy over input energy of a second of noise in 10 ms buffers,
// every n-th marked discontinuous (0: none), and the output's RMS over the
// input's length.
struct Heard {
  double gain = 0.0;
  double rms = 0.0;
};

Heard throughDiscontinuities(int rate_hz, int every) {
  Pipeline p("audiotestsrc wave=white-noise volume=0.1 num-buffers=100 samplesperbuffer=" +
             std::to_string(rate_hz / 100) + " ! audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(rate_hz) +
             " ! veltospatial name=v ! fakesink sync=false");
  Heard heard;
  if (!p.valid()) return heard;
  DiscontinuityMarker marker{every};
  gst_pad_add_probe(p.sinkPad(), GST_PAD_PROBE_TYPE_BUFFER, DiscontinuityMarker::probe, &marker, nullptr);
  p.record();
  p.runToEnd();
  const std::vector<PadRecorder::Run> in = p.input().runs();
  size_t frames = 0;
  for (const PadRecorder::Run& run : in) frames += run.samples.size();
  const double out = everySample(p.output().runs());
  heard.gain = out / everySample(in);
  heard.rms = std::sqrt(out / static_cast<double>(2 * frames));
  return heard;
}

// A discontinuity restarts the session, but what it held of the stream
// before comes out first: marked on every 10 ms buffer (which once came out
// as silence) or on every tenth, a stream keeps the energy it has undisturbed
// (the same within 0.5 dB), at every rate.
TEST(Restart, DiscontinuitiesLoseNoEnergy) {
  for (const int rate : {44100, 48000, 96000}) {
    const Heard undisturbed = throughDiscontinuities(rate, 0);
    ASSERT_GT(undisturbed.gain, 0.0);
    for (const int every : {1, 10}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, every " + std::to_string(every));
      const Heard heard = throughDiscontinuities(rate, every);
      const double change_db = 10.0 * std::log10(heard.gain / undisturbed.gain);
      std::printf("%d Hz, a discontinuity every %d buffer(s): RMS %.4f against %.4f undisturbed (%+.2f dB)\n", rate,
                  every, heard.rms, undisturbed.rms, change_db);
      EXPECT_GE(change_db, -0.5);
      EXPECT_LE(change_db, 0.5);
    }
  }
}

// An appsrc the test feeds: mono F32 at a rate it may change between
// buffers, timestamps running on across changes.
class Feeder {
 public:
  explicit Feeder(GstElement* appsrc) : appsrc_(appsrc) {}

  void push(const std::vector<float>& samples, int rate_hz) {
    if (rate_hz != rate_hz_) {
      GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                          "interleaved", "channels", G_TYPE_INT, 1, "rate", G_TYPE_INT, rate_hz,
                                          nullptr);
      g_object_set(appsrc_, "caps", caps, nullptr);
      gst_caps_unref(caps);
      rate_hz_ = rate_hz;
    }
    for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(rate_hz / 100)) {
      const size_t n = std::min(samples.size() - at, static_cast<size_t>(rate_hz / 100));
      GstBuffer* buffer = gst_buffer_new_memdup(samples.data() + at, n * sizeof(float));
      GST_BUFFER_PTS(buffer) = pts_;
      GST_BUFFER_DURATION(buffer) = framesToTime(static_cast<int64_t>(n), rate_hz);
      pts_ += GST_BUFFER_DURATION(buffer);
      GstFlowReturn flow = GST_FLOW_OK;
      g_signal_emit_by_name(appsrc_, "push-buffer", buffer, &flow);
      gst_buffer_unref(buffer);
      ASSERT_EQ(flow, GST_FLOW_OK);
    }
  }
  void end() {
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(appsrc_, "end-of-stream", &flow);
  }

 private:
  GstElement* appsrc_;
  int rate_hz_ = 0;
  GstClockTime pts_ = 0;
};

// The output buffers at each rate, in order: what the element pushed under
// each caps.
class RateRecorder {
 public:
  explicit RateRecorder(GstPad* pad) {
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer self) {
          static_cast<RateRecorder*>(self)->note(pad, GST_PAD_PROBE_INFO_BUFFER(info));
          return GST_PAD_PROBE_OK;
        },
        this, nullptr);
  }
  std::vector<float> at(int rate_hz) const {
    std::lock_guard lock(mutex_);
    for (const auto& [rate, samples] : segments_)
      if (rate == rate_hz) return samples;
    return {};
  }

 private:
  void note(GstPad* pad, GstBuffer* buffer) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstAudioInfo info;
    const int rate = caps != nullptr && gst_audio_info_from_caps(&info, caps) ? GST_AUDIO_INFO_RATE(&info) : 0;
    if (caps != nullptr) gst_caps_unref(caps);
    std::lock_guard lock(mutex_);
    if (segments_.empty() || segments_.back().first != rate) segments_.emplace_back(rate, std::vector<float>());
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const auto* data = reinterpret_cast<const float*>(map.data);
    segments_.back().second.insert(segments_.back().second.end(), data, data + map.size / sizeof(float));
    gst_buffer_unmap(buffer, &map);
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::vector<float>>> segments_;
};

// A click 15 ms before the stream changes rate, 48 -> 44.1 -> 96 kHz (each
// rate 200 ms), nearer the change than the session's delay: the old session
// is drained under the old caps before the new one starts, so each click
// comes out at its own rate with the energy a session gives it.
TEST(RateChange, AClickJustBeforeTheChangeComesOut) {
  Pipeline p("appsrc name=src format=time ! veltospatial name=v azimuth=90 ! fakesink sync=false");
  ASSERT_TRUE(p.valid());
  GstElement* appsrc = gst_bin_get_by_name(GST_BIN(p.pipeline()), "src");
  RateRecorder recorder(p.srcPad());
  p.play();
  Feeder feed(appsrc);
  const int rates[] = {48000, 44100, 96000};
  std::vector<std::vector<float>> inputs;
  for (const int rate : rates) {
    std::vector<float> input(static_cast<size_t>(rate / 5), 0.0f);
    if (rate != 96000) input[input.size() - static_cast<size_t>(rate * 15 / 1000)] = 0.5f;
    feed.push(input, rate);
    inputs.push_back(input);
  }
  feed.end();
  p.runToEnd();
  gst_object_unref(appsrc);

  for (size_t r = 0; r + 1 < std::size(rates); ++r) {
    const int rate = rates[r];
    SCOPED_TRACE(rate);
    session::HostSession reference(rate, session::BlurStage::kBuilt);
    reference.settings().azimuth_deg = 90.0f;
    std::vector<float> input = inputs[r];
    input.resize(input.size() + static_cast<size_t>(reference.ringOutFrames()), 0.0f);
    std::vector<float> left(input.size()), right(input.size());
    reference.process(input.data(), left.data(), right.data(), static_cast<int32_t>(input.size()));
    const double expected = energy(left) + energy(right);
    const double heard = energy(recorder.at(rate));
    std::printf("%d Hz: the click's energy %.4g of %.4g\n", rate, heard, expected);
    EXPECT_GT(expected, 0.01);
    EXPECT_NEAR(heard, expected, 0.01 * expected);
  }
}

}  // namespace
}  // namespace velto::gst::test
