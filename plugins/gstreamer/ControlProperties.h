#pragma once

// The table of controls (session/Controls.h) as GObject properties, for
// both elements: a property's id is its row's index plus one, its name,
// range and default the row's.
#include <glib-object.h>
#include <gst/gst.h>

#include <cctype>
#include <string>

#include "session/Controls.h"
#include "session/SourceSettings.h"

namespace velto::gst {

// The row of property id, if it is a control the elements offer.
inline const session::Control* controlOf(guint id) {
  if (id < 1 || id > session::kControlCount) return nullptr;
  const session::Control& c = session::kControls[id - 1];
  return c.gst_property != nullptr ? &c : nullptr;
}

inline guint propertyIdOf(const session::Control& c) { return static_cast<guint>(&c - session::kControls) + 1; }

// The blurb gst-inspect-1.0 shows: the quantity and what the control does.
inline std::string blurbOf(const session::Control& c) {
  std::string text = c.isToggle() ? std::string(c.description) : std::string(c.quantity) + ": " + c.description;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// flags must not hold G_PARAM_STATIC_BLURB: the blurb is made here.
inline GParamSpec* controlSpec(const session::Control& c, GParamFlags flags) {
  const std::string blurb = blurbOf(c);
  return c.isToggle() ? g_param_spec_boolean(c.gst_property, c.label, blurb.c_str(), c.defaultOn() ? TRUE : FALSE,
                                             flags)
                      : g_param_spec_float(c.gst_property, c.label, blurb.c_str(), c.minimum, c.maximum,
                                           c.default_value, flags);
}

// The value as the row's member holds it; the caller holds the lock that
// guards s.
// Installs every row that offers (a pointer to its row for the id, or null)
// picks, as its property.
template <typename Offers>
void installControls(GObjectClass* object_class, Offers offers, GParamFlags flags) {
  for (guint id = 1; id <= session::kControlCount; ++id) {
    if (const session::Control* c = offers(id)) g_object_class_install_property(object_class, id, controlSpec(*c, flags));
  }
}

// A latency query answered upstream, with the element's own delay (when
// known) added to both bounds.
inline void addLatency(GstQuery* query, GstClockTime ours) {
  gboolean live = FALSE;
  GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
  gst_query_parse_latency(query, &live, &min, &max);
  if (GST_CLOCK_TIME_IS_VALID(ours)) {
    min += ours;
    if (GST_CLOCK_TIME_IS_VALID(max)) max += ours;
  }
  gst_query_set_latency(query, live, min, max);
}

inline void setControl(session::SourceSettings& s, const session::Control& c, const GValue* value) {
  session::setValue(s, c, c.isToggle() ? (g_value_get_boolean(value) != FALSE ? 1.0f : 0.0f) : g_value_get_float(value));
}

inline void getControl(const session::SourceSettings& s, const session::Control& c, GValue* value) {
  const float v = session::valueOf(s, c);
  if (c.isToggle()) {
    g_value_set_boolean(value, v > 0.5f ? TRUE : FALSE);
  } else {
    g_value_set_float(value, v);
  }
}

}  // namespace velto::gst
