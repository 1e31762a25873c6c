#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "session/SourceSettings.h"

namespace velto::session {

// The one description of every control a front end offers: the LV2
// plug-in's ports (velto-spatial.ttl's port blocks are written from it at
// build time), the GStreamer element's properties, velto-render's options,
// scene keys, schema and man page, and the browser page's inputs (through
// the controls.json the build writes). Adding a control is a row here, its
// SourceSettings member and what the engine does with it.

enum class ControlKind { kFloat, kToggle };

struct Control {
  const char* name;   // canonical: lower case, words joined by '_'
  const char* label;  // as a host shows it
  // LV2's units vocabulary by local name ("degree", "m", "coef"); nullptr: none.
  const char* unit;
  // How text names a value ("degrees", "metres"); nullptr for a toggle.
  const char* quantity;
  ControlKind kind;
  // What a control offers, and where it starts; a toggle: 0 and 1, 0 off.
  float minimum, maximum, default_value;
  const char* description;  // one phrase, lower case, no full stop
  float SourceSettings::*number = nullptr;  // kFloat
  bool SourceSettings::*toggle = nullptr;   // kToggle
  int32_t flag = -1;                        // kToggle: the engine's switch id (setFlag)
  bool wraps = false;        // an angle whose whole turns are one direction
  bool logarithmic = false;  // laid out on a logarithmic scale
  // What a typed value (velto-render's options and scene keys) may be:
  // wider than the range where the engine brings a value into it (an
  // azimuth of -90 is 270, a distance of 0.5 renders at 1 m).
  float typed_minimum = 0.0f, typed_maximum = 0.0f;
  bool typed_minimum_excluded = false;
  // What each front end calls it; nullptr where a front end does not offer it.
  const char* lv2_symbol = nullptr;
  uint32_t lv2_port = 0;  // the port's index: fixed once published
  const char* gst_property = nullptr;
  // A toggle off by default is switched on by its option, one on by default
  // off by it; a number whose option is a toggle's switches that toggle on.
  const char* render_option = nullptr;
  const char* scene_key = nullptr;  // in each keyframe of a source
  // A row of the listener's head, one value for every talker (veltomixer's
  // element property, velto.Conference's, the page's): its key in a scene's
  // "listener" object, where a source's keyframes do not hold it.
  const char* listener_key = nullptr;
  // The page's input: a class inside each talker's fieldset, or the id of
  // one element that holds the listener's value for every talker.
  const char* page_id = nullptr;

  constexpr bool isToggle() const { return kind == ControlKind::kToggle; }
  constexpr bool defaultOn() const { return default_value > 0.5f; }
};

inline constexpr Control kControls[] = {
    {.name = "azimuth", .label = "Azimuth", .unit = "degree", .quantity = "degrees", .kind = ControlKind::kFloat,
     .minimum = 0.0f, .maximum = 360.0f, .default_value = 0.0f,
     .description = "0 ahead, 90 left, 180 behind, 270 right",
     .number = &SourceSettings::azimuth_deg, .wraps = true, .typed_minimum = -360.0f, .typed_maximum = 360.0f,
     .lv2_symbol = "azimuth", .lv2_port = 3, .gst_property = "azimuth", .render_option = "--azimuth",
     .scene_key = "azimuth", .page_id = "azimuth"},
    {.name = "elevation", .label = "Elevation", .unit = "degree", .quantity = "degrees", .kind = ControlKind::kFloat,
     .minimum = -90.0f, .maximum = 90.0f, .default_value = 0.0f, .description = "-90 below, 0 level, 90 above",
     .number = &SourceSettings::elevation_deg, .typed_minimum = -90.0f, .typed_maximum = 90.0f,
     .lv2_symbol = "elevation", .lv2_port = 4, .gst_property = "elevation", .render_option = "--elevation",
     .scene_key = "elevation", .page_id = "elevation"},
    {.name = "distance", .label = "Distance", .unit = "m", .quantity = "metres", .kind = ControlKind::kFloat,
     .minimum = 1.0f, .maximum = 1000.0f, .default_value = 1.0f, .description = "nearer than 1 m renders at 1 m",
     .number = &SourceSettings::distance_m, .logarithmic = true, .typed_minimum = 0.0f, .typed_maximum = 1000.0f,
     .typed_minimum_excluded = true, .lv2_symbol = "distance", .lv2_port = 5, .gst_property = "distance",
     .render_option = "--distance", .scene_key = "distance", .page_id = "distance"},
    {.name = "mask_angle", .label = "Mask angle", .unit = "degree", .quantity = "degrees",
     .kind = ControlKind::kFloat, .minimum = 0.0f, .maximum = 180.0f, .default_value = 180.0f,
     .description = "chooses the spectral mask; 180 leaves the spectrum flat",
     .number = &SourceSettings::mask_angle_deg, .typed_minimum = -360.0f, .typed_maximum = 360.0f,
     .lv2_symbol = "mask_angle", .lv2_port = 6, .gst_property = "mask-angle", .render_option = "--mask-angle",
     .scene_key = "mask_angle", .page_id = "mask-angle"},
    {.name = "reverb_gain", .label = "Reverb gain", .unit = "coef", .quantity = "gain",
     .kind = ControlKind::kFloat, .minimum = 0.0f, .maximum = 1.0f, .default_value = 1.0f,
     .description = "linear weight of the reverberation in the mix", .number = &SourceSettings::reverb_gain,
     .typed_minimum = 0.0f, .typed_maximum = 1.0f, .lv2_symbol = "reverb_gain", .lv2_port = 7,
     .gst_property = "reverb-gain", .render_option = "--reverb", .scene_key = "reverb_gain",
     .page_id = "reverb-gain"},
    {.name = "reverb", .label = "Reverb", .unit = nullptr, .quantity = nullptr, .kind = ControlKind::kToggle,
     .minimum = 0.0f, .maximum = 1.0f, .default_value = 0.0f, .description = "adds the room's reverberation",
     .toggle = &SourceSettings::reverb, .flag = 0, .lv2_symbol = "reverb", .lv2_port = 8, .gst_property = "reverb",
     .render_option = "--reverb", .scene_key = "reverb", .page_id = "reverb"},
    {.name = "blur", .label = "Blur", .unit = nullptr, .quantity = nullptr, .kind = ControlKind::kToggle,
     .minimum = 0.0f, .maximum = 1.0f, .default_value = 0.0f,
     .description = "smears the voice into the background; silences the reverb while on",
     .toggle = &SourceSettings::blur, .flag = 1, .lv2_symbol = "blur", .lv2_port = 9, .gst_property = "blur",
     .render_option = "--blur", .scene_key = "blur", .page_id = "blur"},
    {.name = "air_absorption", .label = "Air absorption", .unit = nullptr, .quantity = nullptr,
     .kind = ControlKind::kToggle, .minimum = 0.0f, .maximum = 1.0f, .default_value = 1.0f,
     .description = "damps high frequencies with distance", .toggle = &SourceSettings::air_absorption, .flag = 2,
     .lv2_symbol = "air_absorption", .lv2_port = 10, .gst_property = "air-absorption",
     .render_option = "--no-air-absorption", .scene_key = "air_absorption", .page_id = "air"},
    // The listener's head, as a head tracker reports it: every source's
    // direction is turned by it (headRelativeDirection) before the engine
    // hears it. One value for every talker; velto-render's scene keeps it in
    // its "listener" object. Pitch and roll come after the latency port, at
    // 13 and 14, so that the ports before keep the indices hosts saved.
    {.name = "listener_yaw", .label = "Listener yaw", .unit = "degree", .quantity = "degrees",
     .kind = ControlKind::kFloat, .minimum = -180.0f, .maximum = 180.0f, .default_value = 0.0f,
     .description = "the listener's head turned left by this angle, as a head tracker's yaw; every source turns "
                    "the other way, so a head tracker on the three listener controls turns the whole scene",
     .number = &SourceSettings::listener_yaw_deg, .wraps = true, .typed_minimum = -180.0f, .typed_maximum = 180.0f,
     .lv2_symbol = "listener_yaw", .lv2_port = 11, .gst_property = "listener-yaw", .render_option = "--listener-yaw",
     .listener_key = "yaw", .page_id = "head-turn"},
    {.name = "listener_pitch", .label = "Listener pitch", .unit = "degree", .quantity = "degrees",
     .kind = ControlKind::kFloat, .minimum = -90.0f, .maximum = 90.0f, .default_value = 0.0f,
     .description = "the listener's head tilted up by this angle, as a head tracker's pitch; a source ahead "
                    "sinks, one behind rises, one at the side stays",
     .number = &SourceSettings::listener_pitch_deg, .typed_minimum = -90.0f, .typed_maximum = 90.0f,
     .lv2_symbol = "listener_pitch", .lv2_port = 13, .gst_property = "listener-pitch",
     .render_option = "--listener-pitch", .listener_key = "pitch"},
    {.name = "listener_roll", .label = "Listener roll", .unit = "degree", .quantity = "degrees",
     .kind = ControlKind::kFloat, .minimum = -180.0f, .maximum = 180.0f, .default_value = 0.0f,
     .description = "the listener's right ear lowered by this angle, as a head tracker's roll; a source on the "
                    "right rises, one ahead stays",
     .number = &SourceSettings::listener_roll_deg, .wraps = true, .typed_minimum = -180.0f, .typed_maximum = 180.0f,
     .lv2_symbol = "listener_roll", .lv2_port = 14, .gst_property = "listener-roll",
     .render_option = "--listener-roll", .listener_key = "roll"},
};

inline constexpr size_t kControlCount = std::size(kControls);

// The row named name; nullptr if none (usable in constant expressions).
constexpr const Control* findControl(std::string_view name) {
  for (const Control& c : kControls)
    if (name == c.name) return &c;
  return nullptr;
}

// The row by name, where the name is known when compiling.
consteval const Control& control(std::string_view name) {
  const Control* c = findControl(name);
  if (c == nullptr) throw "no such control";
  return *c;
}

// A control's value as a float (a toggle: 0 or 1).
constexpr float valueOf(const SourceSettings& s, const Control& c) {
  if (c.isToggle()) return s.*c.toggle ? 1.0f : 0.0f;
  return s.*c.number;
}

// Sets a control from a float as a plug-in port carries it: a toggle is on
// above one half.
constexpr void setValue(SourceSettings& s, const Control& c, float value) {
  if (c.isToggle()) {
    s.*c.toggle = value > 0.5f;
  } else {
    s.*c.number = value;
  }
}

// The listener's rows (the head's angles) of from into to, which keeps its
// own talker's rows: how a mix gives every talker the one listener's head.
constexpr void copyListenerRows(SourceSettings& to, const SourceSettings& from) {
  for (const Control& c : kControls) {
    if (c.listener_key != nullptr) setValue(to, c, valueOf(from, c));
  }
}

constexpr SourceSettings::SourceSettings() {
  for (const Control& c : kControls) setValue(*this, c, c.default_value);
}

namespace detail {

constexpr bool sameText(const char* a, const char* b) {
  return a == nullptr || b == nullptr ? a == b : std::string_view(a) == b;
}

// What must hold of every row: a default inside its range (and inside the
// typed range where there is one), a member of the right kind, no name,
// symbol, property, scene key or port given twice.
constexpr bool rowsAreSound() {
  for (size_t i = 0; i < kControlCount; ++i) {
    const Control& c = kControls[i];
    if (!(c.minimum < c.maximum) || c.default_value < c.minimum || c.default_value > c.maximum) return false;
    if (c.isToggle() != (c.toggle != nullptr) || c.isToggle() == (c.number != nullptr)) return false;
    if (c.isToggle() && (c.minimum != 0.0f || c.maximum != 1.0f || c.flag < 0)) return false;
    if (!c.isToggle() && c.render_option != nullptr &&
        (c.default_value < c.typed_minimum || c.default_value > c.typed_maximum || c.minimum < c.typed_minimum ||
         c.maximum > c.typed_maximum))
      return false;
    if (c.lv2_symbol != nullptr && c.lv2_port < 3) return false;  // 0 to 2: the audio ports
    if (c.scene_key != nullptr && c.listener_key != nullptr) return false;
    for (size_t j = 0; j < i; ++j) {
      const Control& d = kControls[j];
      if (sameText(c.name, d.name)) return false;
      if (c.lv2_symbol != nullptr && (sameText(c.lv2_symbol, d.lv2_symbol) || c.lv2_port == d.lv2_port)) return false;
      if (c.gst_property != nullptr && sameText(c.gst_property, d.gst_property)) return false;
      if (c.scene_key != nullptr && sameText(c.scene_key, d.scene_key)) return false;
      if (c.listener_key != nullptr && sameText(c.listener_key, d.listener_key)) return false;
      if (c.page_id != nullptr && sameText(c.page_id, d.page_id)) return false;
      if (c.isToggle() && d.isToggle() && c.flag == d.flag) return false;
      // One option for two rows: a number that switches a toggle on.
      if (c.render_option != nullptr && sameText(c.render_option, d.render_option) && c.isToggle() == d.isToggle())
        return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::rowsAreSound(), "a control's default, range, member or names are wrong or given twice");

}  // namespace velto::session
