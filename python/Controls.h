#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "session/SourceSettings.h"

namespace velto::python {

// The controls the binding offers, each once: its keyword and property name,
// unit, accepted range and the host half's member; the default is the host
// half's own (SourceSettings{}). Names and ranges follow the other front
// ends: the LV2 ports' symbols, and the values velto-render accepts where it
// takes the control (the LV2 ports' ranges elsewhere). A shared table of
// controls in the host half replaces this one when it exists.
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

}  // namespace velto::python
