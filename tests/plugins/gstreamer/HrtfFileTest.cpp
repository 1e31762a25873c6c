// The element's hrtf-file property, through gst-launch-1.0 and gst-inspect-1.0
// and in pipelines built in-process, on the SOFA sets the tests make
// (support/make_sofa_sets.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GstTestSupport.h"
#include "data/hrir/SofaSet.h"
#include "support/ExpectCues.h"
#include "support/InterauralCues.h"

namespace velto::gst::test {
namespace {

std::string setPath(const std::string& name) {
  const char* folder = std::getenv("VELTO_SOFA_SETS");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// Two seconds of a test wave at 48 kHz (audiotestsrc's) through the element
// with these properties, as gst-launch-1.0 renders it; its log in *log.
Stereo launch(const std::string& wave, const std::string& properties, std::string* log) {
  const fs::path out = scratch("hrtf-out.wav");
  const std::string command = "gst-launch-1.0 audiotestsrc " + wave +
                              " volume=0.1 num-buffers=94 ! audio/x-raw,format=F32LE,channels=1,rate=48000 ! veltospatial " +
                              properties + " ! wavenc ! filesink location='" + out.string() + "'";
  int status = 0;
  *log = run(command, &status);
  EXPECT_EQ(status, 0) << command << "\n" << *log;
  return deinterleave(readWav(out).samples);
}

TEST(HrtfFile, GstInspectDescribesAPropertyOfTheNullAndReadyStates) {
  int status = 0;
  const std::string info = run("gst-inspect-1.0 veltospatial", &status);
  ASSERT_EQ(status, 0) << info;
  // Its line and the more deeply indented lines under it.
  size_t at = info.find("\n  hrtf-file "), end = at;
  ASSERT_NE(at, std::string::npos) << info;
  while ((end = info.find('\n', end + 1)) != std::string::npos && info.compare(end, 5, "\n    ") == 0) {
  }
  const std::string text = info.substr(at, end - at);
  for (const char* expected : {"SOFA file", "flags: readable, writable, changeable only in NULL or READY state",
                               "String. Default: \"\""})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// Noise from 90 degrees on the spherical head comes out with the model's
// delay (37 samples) to within a sample and its octave level differences
// to within 1 dB, measured on the model's responses the same way.
TEST(HrtfFile, GstLaunchRendersTheSphericalHeadsDelayAndLevelDifferences) {
  std::string log;
  const Stereo out = launch("wave=white-noise", "azimuth=90 hrtf-file='" + setPath("sphere-44k1.sofa") + "'", &log);
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
  const size_t from = 24000, to = 91000;
  ASSERT_GE(out.left.size(), to);
  const velto::test::InterauralCues rendered =
      velto::test::interauralCues(out.left.data() + from, out.right.data() + from, to - from);
  const velto::data::hrir::SofaSet sofa(setPath("sphere-44k1.sofa"));
  const int m = sofa.nearest(90.0, 0.0, 1.0);
  const velto::test::InterauralCues model = velto::test::interauralCues(sofa.left(m), sofa.right(m), sofa.length());
  velto::test::expectCuesNear(rendered, model, "veltospatial at 90");
  EXPECT_NEAR(model.delay_samples, 37.0, 1.0);
}

// A file that cannot serve is refused with a warning naming the file and
// the fault, and the stream renders on with the set in use (here the
// built-in one): the same samples as without the property.
TEST(HrtfFile, GstLaunchWarnsOfABadFileAndRendersWithTheSetInUse) {
  std::string log, plain_log;
  const std::string bad = setPath("three-receivers.sofa");
  const Stereo refused = launch("wave=sine freq=700", "azimuth=40 hrtf-file='" + bad + "'", &log);
  for (const std::string& expected : {"WARNING: from element /GstPipeline:pipeline0/GstVeltoSpatial:veltospatial0: "
                                     "Cannot use the HRTF file " + bad + "; the built-in set stays in use",
                                     bad + ": has 3 receivers, not 2 (the left and the right ear)"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  const Stereo plain = launch("wave=sine freq=700", "azimuth=40", &plain_log);
  EXPECT_GT(plain.left.size(), 90000u);
  EXPECT_EQ(refused.left, plain.left);
  EXPECT_EQ(refused.right, plain.right);
}

// The warning messages the pipeline's bus holds now, their texts joined.
std::string warnings(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  std::string text;
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING)) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_warning(message, &error, &debug);
    text += std::string(error->message) + " | " + (debug != nullptr ? debug : "") + "\n";
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return text;
}

std::string hrtfFile(GstElement* element) {
  gchar* value = nullptr;
  g_object_get(element, "hrtf-file", &value, nullptr);
  std::string file = value != nullptr ? value : "";
  g_free(value);
  return file;
}

// While the pipeline plays the property is refused with a warning and keeps
// the set in use; in READY a file is made at once, and a bad one refused
// with the set in use kept; in NULL one is made on the way to READY.
TEST(HrtfFile, ChangesAreTakenInNullAndReadyAndRefusedWhilePlaying) {
  useBuildTreePlugin();
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "audiotestsrc is-live=true ! audio/x-raw,format=F32LE,channels=1,rate=48000 ! veltospatial name=v ! fakesink", &error);
  ASSERT_NE(pipeline, nullptr) << (error != nullptr ? error->message : "?");
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "v");
  const std::string coarse = setPath("coarse-10deg.sofa"), upper = setPath("upper-hemisphere.sofa");

  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  g_object_set(element, "hrtf-file", coarse.c_str(), nullptr);
  EXPECT_NE(warnings(pipeline).find("The HRTF file can change in the NULL and READY states only; " + coarse +
                                    " refused while PLAYING"),
            std::string::npos);
  EXPECT_EQ(hrtfFile(element), "");

  gst_element_set_state(pipeline, GST_STATE_READY);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
  g_object_set(element, "hrtf-file", coarse.c_str(), nullptr);
  EXPECT_EQ(warnings(pipeline), "");
  EXPECT_EQ(hrtfFile(element), coarse);
  const std::string bad = setPath("zero-rate.sofa");
  g_object_set(element, "hrtf-file", bad.c_str(), nullptr);
  const std::string refused = warnings(pipeline);
  EXPECT_NE(refused.find("Cannot use the HRTF file " + bad + "; " + coarse + " stays in use | "), std::string::npos)
      << refused;
  EXPECT_NE(refused.find(bad + ": states a sample rate of 0 Hz"), std::string::npos) << refused;
  EXPECT_EQ(hrtfFile(element), coarse);
  // Playing again on the set in use.
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);

  gst_element_set_state(pipeline, GST_STATE_NULL);
  g_object_set(element, "hrtf-file", upper.c_str(), nullptr);
  EXPECT_EQ(hrtfFile(element), upper);
  gst_element_set_state(pipeline, GST_STATE_READY);
  EXPECT_EQ(warnings(pipeline), "");
  EXPECT_EQ(hrtfFile(element), upper);
  g_object_set(element, "hrtf-file", "", nullptr);
  EXPECT_EQ(hrtfFile(element), "");

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(element);
  gst_object_unref(pipeline);
}

}  // namespace
}  // namespace velto::gst::test
