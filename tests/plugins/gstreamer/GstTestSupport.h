#pragma once

// The build tree's plug-in as GStreamer finds it (GST_PLUGIN_PATH), with a
// registry of this test process's own, for the tools run through a shell and
// for pipelines built in-process.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/EngineReference.h"
#include "support/ShellRun.h"
#include "support/Signals.h"

namespace velto::gst::test {

namespace fs = std::filesystem;
using velto::test::Stereo;

inline fs::path scratch(const std::string& name) { return velto::test::scratchPath("velto-gst-test", name); }

// The environment every tool and pipeline of this process sees: the build
// tree's plug-in beside the system's, and a registry nobody else writes.
inline void useBuildTreePlugin() {
  static const bool done = [] {
    setenv("GST_PLUGIN_PATH", VELTO_TEST_GST_PLUGIN_PATH, 1);
    setenv("GST_REGISTRY", scratch("registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

// Runs a shell command; its standard output and error, and its exit status in *status.
inline std::string run(const std::string& command, int* status) {
  useBuildTreePlugin();
  return velto::test::runShell(command, status);
}

// A WAV file's samples, interleaved, and its channel count and rate.
struct Wav {
  std::vector<float> samples;
  int channels = 0;
  int rate_hz = 0;
};

inline Wav readWav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Wav wav;
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return wav;
  }
  wav.channels = info.channels;
  wav.rate_hz = info.samplerate;
  wav.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_float(file, wav.samples.data(), info.frames);
  sf_close(file);
  return wav;
}

inline void writeMonoWav(const fs::path& path, const std::vector<float>& samples, int rate_hz) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

inline Stereo deinterleave(const std::vector<float>& interleaved, size_t from_frame = 0) {
  Stereo out;
  for (size_t i = 2 * from_frame; i + 1 < interleaved.size(); i += 2) {
    out.left.push_back(interleaved[i]);
    out.right.push_back(interleaved[i + 1]);
  }
  return out;
}

inline double energyDb(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
  double sum = 0.0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(sum);
}

// Left over right, in dB, over output frames [from, to).
inline double ildDb(const Stereo& out, size_t from = 0, size_t to = SIZE_MAX) {
  return energyDb(out.left, from, to) - energyDb(out.right, from, to);
}

// The largest difference between out and the engine's rendering of input
// moved later by shift frames (silence before it), over every frame of out.
inline float worstDifference(const Stereo& out, const Stereo& engine, size_t shift) {
  float worst = 0.0f;
  for (size_t i = 0; i < out.left.size(); ++i) {
    const bool before = i < shift || i - shift >= engine.left.size();
    const float left = before ? 0.0f : engine.left[i - shift];
    const float right = before ? 0.0f : engine.right[i - shift];
    worst = std::max({worst, std::abs(out.left[i] - left), std::abs(out.right[i] - right)});
  }
  return worst;
}

// The latency query answered by the element's source pad and by its
// upstream peer, in a paused pipeline from a (live or not) test source at the
// given rate.
struct Latencies {
  bool answered = false;
  GstClockTime min = 0, max = 0;
  GstClockTime upstream_min = 0, upstream_max = 0;
};

inline Latencies queryLatency(int rate_hz, bool live = false) {
  useBuildTreePlugin();
  const std::string description = std::string("audiotestsrc is-live=") + (live ? "true" : "false") +
                                  " ! audio/x-raw,format=F32LE,channels=1,rate=" + std::to_string(rate_hz) +
                                  " ! veltospatial name=v ! fakesink";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  Latencies result;
  if (pipeline == nullptr) {
    ADD_FAILURE() << description << ": " << (error != nullptr ? error->message : "?");
    g_clear_error(&error);
    return result;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // A live source prerolls only when playing: wait for the caps to reach the sink either way.
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "v");
  GstPad* src = gst_element_get_static_pad(element, "src");
  GstPad* sink = gst_element_get_static_pad(element, "sink");
  GstQuery* ours = gst_query_new_latency();
  GstQuery* upstream = gst_query_new_latency();
  gboolean live_flag = FALSE;
  result.answered = gst_pad_query(src, ours) && gst_pad_peer_query(sink, upstream);
  gst_query_parse_latency(ours, &live_flag, &result.min, &result.max);
  gst_query_parse_latency(upstream, &live_flag, &result.upstream_min, &result.upstream_max);
  gst_query_unref(ours);
  gst_query_unref(upstream);
  gst_object_unref(sink);
  gst_object_unref(src);
  gst_object_unref(element);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

// The element's latency in frames at the given rate, as its query reports it.
inline long reportedLatencyFrames(int rate_hz) {
  const Latencies latency = queryLatency(rate_hz);
  EXPECT_TRUE(latency.answered);
  return std::lround(static_cast<double>(latency.min - latency.upstream_min) * rate_hz / GST_SECOND);
}

}  // namespace velto::gst::test
