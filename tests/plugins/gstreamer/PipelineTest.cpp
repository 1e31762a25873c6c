// The build tree's plug-in in pipelines built in-process, for what the tools
// cannot do: ask for the latency, change a property or seek mid-stream, mark
// a buffer discontinuous. Pad probes record what goes into the element and
// what comes out.
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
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

// Every buffer leaves with the timestamp and duration it came with.
// Every buffer out carries its input's timestamp and duration; the one more
// at the end, the session's drain, starts where the last one ended.
void expectTimingsKept(const Pipeline& p) {
  const std::vector<PadRecorder::Timing> in = p.input().timings(), out = p.output().timings();
  ASSERT_FALSE(in.empty());
  ASSERT_EQ(out.size(), in.size() + 1);
  EXPECT_EQ(in, std::vector<PadRecorder::Timing>(out.begin(), out.end() - 1));
  EXPECT_EQ(out.back().pts, in.back().pts + in.back().duration);
}

size_t ringOutFrames(int rate_hz) {
  return static_cast<size_t>(session::HostSession(rate_hz, session::BlurStage::kOnFirstUse).ringOutFrames());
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
// block late), with nothing of the audio before.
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
      expectTimingsKept(p);
    }
    const Stereo heard = deinterleave(after_out.samples);
    ASSERT_EQ(heard.left.size(), after_in.samples.size() + ringOutFrames(kRate));
    std::vector<float> drained = after_in.samples;
    drained.resize(heard.left.size(), 0.0f);
    const Stereo engine = lv2::test::renderEngine(drained, s);
    EXPECT_LE(worstDifference(heard, engine, kBlockFrames), 1e-6f);
  }
}

}  // namespace
}  // namespace velto::gst::test
