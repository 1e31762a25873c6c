#pragma once

#include <charconv>
#include <cstddef>
#include <span>
#include <string>

#include "session/SourceSettings.h"

namespace velto::python {

// The controls the binding offers, each once, from the host half's table
// (session/Controls.h): its keyword and property name (the row's name),
// unit, accepted range (the values velto-render accepts where the row gives
// them, the row's range elsewhere) and the host half's member; the default
// is the host half's own (SourceSettings{}).
struct NumberControl {
  const char* name;
  const char* unit;  // "deg", "m", or "" for a plain factor
  double minimum, maximum;
  bool minimum_excluded;  // a distance of 0 is no distance
  float session::SourceSettings::*member;
  const char* doc;
};

struct SwitchControl {
  const char* name;
  bool session::SourceSettings::*member;
  const char* doc;
};

std::span<const NumberControl> numberControls();
std::span<const SwitchControl> switchControls();

// value for the named control, once it is finite and inside the range;
// throws std::invalid_argument with velto-render's words otherwise:
// "azimuth = 400 is outside [-360, 360]", "azimuth must be a finite number".
float checkedValue(const NumberControl& control, double value);

// "[-360, 360]", "(0, 1000]".
std::string rangeText(const NumberControl& control);

// The controls as a docstring lists them, one line each: name, unit, range,
// default and meaning.
std::string controlsDoc();

// The shortest decimal that reads back as the same value, so that a
// float's 0.3 shows as 0.3 and not as its exact 0.30000001192092896.
template <typename T>
std::string shortestText(T value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace velto::python
