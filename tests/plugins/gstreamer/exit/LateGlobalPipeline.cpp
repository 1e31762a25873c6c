// A GStreamer application whose pipeline, holding the element with the
// reverb on, is a global built before the element's plug-in was loaded: its
// destructor stops and frees the pipeline after the plug-in library's own
// at-exit handlers have run. It must end with status 0 and a silent standard
// error. GST_PLUGIN_PATH names the plug-in's folder.
#include <gst/gst.h>

#include <cstdio>

namespace {

struct LatePipeline {
  GstElement* pipeline = nullptr;
  ~LatePipeline() {
    if (pipeline == nullptr) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

LatePipeline g_late;  // built before main, destroyed after everything main's calls registered

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  GError* error = nullptr;
  g_late.pipeline = gst_parse_launch(
      "audiotestsrc num-buffers=30 samplesperbuffer=480 ! audio/x-raw,format=F32LE,rate=48000,channels=1 "
      "! veltospatial reverb=true azimuth=90 ! fakesink",
      &error);
  if (g_late.pipeline == nullptr) {
    std::fprintf(stderr, "%s\n", error != nullptr ? error->message : "no pipeline");
    return 1;
  }
  gst_element_set_state(g_late.pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(g_late.pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  if (!ended) {
    std::fprintf(stderr, "the pipeline did not reach its end\n");
    return 1;
  }
  // Still PLAYING: the element and its session live on into exit.
  return 0;
}
