// Every front end offers each control of the table (session/Controls.h)
// with its range and default, read where a user reads it: the LV2
// description through lv2info, the GStreamer element through
// gst-inspect-1.0, velto-render's --help and its installed scene schema,
// and the page's controls.json. velto-render's typed range is the row's
// typed one (an azimuth of -90 is 270 there), which holds the control's. A
// front end this build leaves out is skipped, saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "session/Controls.h"
#include "support/ShellRun.h"

namespace velto::session {
namespace {

using velto::test::runShell;

struct Offered {
  double minimum = NAN, maximum = NAN, fallback = NAN;
  bool minimum_excluded = false;
};

void expectOffers(const std::map<std::string, Offered>& offered, const char* Control::*name, bool typed) {
  size_t rows = 0;
  for (const Control& c : kControls) {
    if (c.*name == nullptr) continue;
    ++rows;
    SCOPED_TRACE(c.*name);
    const auto found = offered.find(c.*name);
    ASSERT_NE(found, offered.end()) << "not offered";
    const Offered& o = found->second;
    const bool wide = typed && !c.isToggle();
    EXPECT_EQ(o.minimum, wide ? c.typed_minimum : c.minimum);
    EXPECT_EQ(o.maximum, wide ? c.typed_maximum : c.maximum);
    EXPECT_EQ(o.minimum_excluded, wide && c.typed_minimum_excluded);
    EXPECT_EQ(o.fallback, c.default_value);
  }
  EXPECT_EQ(offered.size(), rows) << "a front end offers a control the table has not";
}

// Unused where a build has none of the front ends whose text it reads.
[[maybe_unused]] double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(EveryFrontEnd, TheLv2DescriptionOffersEachRowsRangeAndDefault) {
#ifndef VELTO_TEST_LV2_PATH
  GTEST_SKIP() << "the LV2 plug-in or lv2info is not here (configure said why)";
#else
  int status = 0;
  const std::string info = runShell(
      "LV2_PATH='" VELTO_TEST_LV2_PATH ":" VELTO_TEST_LV2_VOCABULARIES "' lv2info urn:velto:lv2:spatial", &status);
  ASSERT_EQ(status, 0) << info;
  std::map<std::string, Offered> offered;
  // Each "Port N:" paragraph of an input control: its symbol and its numbers.
  const std::regex field(R"((Symbol|Minimum|Maximum|Default):\s+(\S+))");
  for (size_t at = info.find("\tPort "); at != std::string::npos;) {
    const size_t next = info.find("\tPort ", at + 1);
    const std::string paragraph = info.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next;
    if (paragraph.find("lv2core#ControlPort") == std::string::npos ||
        paragraph.find("lv2core#InputPort") == std::string::npos)
      continue;
    std::string symbol;
    Offered port;
    for (std::sregex_iterator m(paragraph.begin(), paragraph.end(), field), end; m != end; ++m) {
      const std::string key = (*m)[1], value = (*m)[2];
      if (key == "Symbol") symbol = value;
      if (key == "Minimum") port.minimum = number(value);
      if (key == "Maximum") port.maximum = number(value);
      if (key == "Default") port.fallback = number(value);
    }
    offered[symbol] = port;
  }
  expectOffers(offered, &Control::lv2_symbol, false);
#endif
}

TEST(EveryFrontEnd, TheGStreamerElementOffersEachRowsRangeAndDefault) {
#ifndef VELTO_TEST_GST_PLUGIN_PATH
  GTEST_SKIP() << "the GStreamer element or gst-inspect-1.0 is not here (configure said why)";
#else
  int status = 0;
  const std::string info = runShell("GST_REGISTRY='" + test::scratchPath("velto-controls", "registry.bin").string() +
                                        "' gst-inspect-1.0 --gst-plugin-path='" VELTO_TEST_GST_PLUGIN_PATH
                                        "' veltospatial",
                                    &status);
  ASSERT_EQ(status, 0) << info;
  std::map<std::string, Offered> offered;
  // "  azimuth  : blurb", then "Float. Range: 0 - 360 Default: 0" or "Boolean. Default: true".
  const std::regex name(R"(^  ([a-z][a-z-]*)\s+: )");
  const std::regex range(R"(Float\. Range:\s+(\S+) -\s+(\S+) Default:\s+(\S+))");
  const std::regex toggle(R"(Boolean\. Default: (true|false))");
  std::istringstream lines(info.substr(info.find("Element Properties:")));
  std::string line, property;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, name)) property = m[1];
    if (std::regex_search(line, m, range)) offered[property] = {number(m[1]), number(m[2]), number(m[3])};
    if (std::regex_search(line, m, toggle)) offered[property] = {0.0, 1.0, m[1] == "true" ? 1.0 : 0.0};
  }
  // The element's own (GstObject's name, GstBaseTransform's qos) are no controls.
  for (const char* inherited : {"name", "parent", "qos"}) offered.erase(inherited);
  expectOffers(offered, &Control::gst_property, false);
#endif
}

TEST(EveryFrontEnd, VeltoRendersOptionsOfferEachRowsTypedRangeAndDefault) {
#if !defined(VELTO_TEST_RENDER)
  GTEST_SKIP() << "velto-render is not built (configure said why)";
#elif defined(_WIN32)
  GTEST_SKIP() << "reads velto-render's help through a POSIX shell";
#else
  int status = 0;
  const std::string help = runShell("'" VELTO_TEST_RENDER "' --help", &status);
  ASSERT_EQ(status, 0) << help;
  // "  --azimuth FLOAT=0 ..." then its text, ending in "[-360, 360]"; a
  // flag's text says which way it switches.
  const std::regex option(R"(^  (--[a-z-]+)( FLOAT(=(\S+))?)?)");
  const std::regex range(R"(([\[(])(-?[0-9.]+), (-?[0-9.]+)\])");
  std::istringstream lines(help);
  std::string line, name;
  std::smatch m;
  std::map<std::string, std::string> texts, defaults;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, option)) {
      name = m[1];
      if (m[4].matched) defaults[name] = m[4];
    }
    if (!name.empty()) texts[name] += line;
  }
  for (const Control& c : kControls) {
    if (c.render_option == nullptr) continue;
    SCOPED_TRACE(c.render_option);
    ASSERT_TRUE(texts.count(c.render_option)) << help;
    const std::string& t = texts[c.render_option];
    const Control* toggle = nullptr;
    for (const Control& d : kControls)
      if (d.isToggle() && !c.isToggle() && d.render_option != nullptr && std::string(d.render_option) == c.render_option)
        toggle = &d;
    if (c.isToggle()) {
      // Its own flag switches it from its default, or a number's option switches it on.
      const bool on_by_default = t.find("off (default: on)") != std::string::npos;
      EXPECT_TRUE(on_by_default || t.find(" on") != std::string::npos) << t;
      EXPECT_EQ(on_by_default, c.defaultOn()) << t;
      continue;
    }
    ASSERT_TRUE(std::regex_search(t, m, range)) << t;
    EXPECT_EQ(number(m[2]), c.typed_minimum) << t;
    EXPECT_EQ(number(m[3]), c.typed_maximum) << t;
    EXPECT_EQ(m[1] == "(", c.typed_minimum_excluded) << t;
    if (toggle != nullptr) {
      EXPECT_NE(t.find("(default: off)"), std::string::npos) << "its absence leaves the switch off: " << t;
      EXPECT_FALSE(toggle->defaultOn());
    } else {
      ASSERT_TRUE(defaults.count(c.render_option)) << t;
      EXPECT_EQ(number(defaults[c.render_option]), c.default_value) << t;
    }
  }
#endif
}

TEST(EveryFrontEnd, TheSceneSchemaOffersEachRowsTypedRangeAndDefault) {
#ifndef VELTO_TEST_SCENE_SCHEMA
  GTEST_SKIP() << "velto-render is not built (configure said why)";
#else
  std::ifstream in(VELTO_TEST_SCENE_SCHEMA);
  ASSERT_TRUE(in) << VELTO_TEST_SCENE_SCHEMA;
  const nlohmann::json schema = nlohmann::json::parse(in);
  std::map<std::string, Offered> offered;
  for (const auto& [key, p] : schema.at("$defs").at("keyframe").at("properties").items()) {
    if (key == "time") continue;
    Offered o;
    if (p.value("type", "") == "boolean") {
      o = {0.0, 1.0, p.at("default").get<bool>() ? 1.0 : 0.0};
    } else {
      o.minimum_excluded = p.contains("exclusiveMinimum");
      o.minimum = p.at(o.minimum_excluded ? "exclusiveMinimum" : "minimum").get<double>();
      o.maximum = p.at("maximum").get<double>();
      o.fallback = p.at("default").get<double>();
    }
    offered[key] = o;
  }
  expectOffers(offered, &Control::scene_key, true);
#endif
}

TEST(EveryFrontEnd, ThePagesControlsOfferEachRowsRangeAndDefault) {
#ifndef VELTO_TEST_PAGE_CONTROLS
  GTEST_SKIP() << "the page's native half is not built (configure said why)";
#else
  std::ifstream in(VELTO_TEST_PAGE_CONTROLS);
  ASSERT_TRUE(in) << VELTO_TEST_PAGE_CONTROLS;
  const nlohmann::json controls = nlohmann::json::parse(in);
  std::map<std::string, Offered> offered;
  size_t index = 0;
  for (const nlohmann::json& c : controls) {
    // The worklet lays out the shared row, and the binding takes a control, by this index.
    EXPECT_EQ(c.at("index").get<size_t>(), index);
    EXPECT_EQ(c.at("name").get<std::string>(), kControls[index++].name);
    if (c.at("page_id").is_null()) continue;
    offered[c.at("page_id").get<std::string>()] = {c.at("minimum").get<double>(), c.at("maximum").get<double>(),
                                                   c.at("default").get<double>()};
  }
  EXPECT_EQ(index, kControlCount);
  expectOffers(offered, &Control::page_id, false);
#endif
}

}  // namespace
}  // namespace velto::session
