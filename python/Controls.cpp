#include "Controls.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace velto::python {

namespace {

using session::SourceSettings;

constexpr NumberControl kNumbers[] = {
    {"azimuth", "deg", -360.0, 360.0, false, &SourceSettings::azimuth_deg,
     "0 ahead, 90 left, 180 behind, 270 (or -90) right"},
    {"elevation", "deg", -90.0, 90.0, false, &SourceSettings::elevation_deg, "-90 below, 0 level, 90 above"},
    {"distance", "m", 0.0, 1000.0, true, &SourceSettings::distance_m, "nearer than 1 m renders at 1 m"},
    {"mask_angle", "deg", -360.0, 360.0, false, &SourceSettings::mask_angle_deg,
     "chooses the spectral mask; 180 leaves the spectrum flat"},
    {"reverb_gain", "", 0.0, 1.0, false, &SourceSettings::reverb_gain, "the reverberation's level while reverb is on"},
    {"listener_yaw", "deg", -180.0, 180.0, false, &SourceSettings::listener_yaw_deg,
     "the listener's head turned left by this angle; subtracted from the azimuth"},
    {"listener_pitch", "deg", -90.0, 90.0, false, &SourceSettings::listener_pitch_deg,
     "the listener's head tilted up by this angle; subtracted from the elevation"},
};

constexpr SwitchControl kSwitches[] = {
    {"reverb", &SourceSettings::reverb, "the stereo reverberation"},
    {"blur", &SourceSettings::blur, "blurs the direction; silences the reverb while on"},
    {"air_absorption", &SourceSettings::air_absorption, "the high frequencies' loss with distance"},
};

// The shortest text that reads back as the same double, as velto-render
// writes numbers in its messages.
std::string number(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

std::span<const NumberControl> numberControls() { return kNumbers; }
std::span<const SwitchControl> switchControls() { return kSwitches; }

std::string rangeText(const NumberControl& c) {
  return (c.minimum_excluded ? "(" : "[") + number(c.minimum) + ", " + number(c.maximum) + "]";
}

float checkedValue(const NumberControl& c, double value) {
  if (!std::isfinite(value)) throw std::invalid_argument(std::string(c.name) + " must be a finite number");
  if (value < c.minimum || value > c.maximum || (c.minimum_excluded && value == c.minimum))
    throw std::invalid_argument(std::string(c.name) + " = " + number(value) + " is outside " + rangeText(c));
  return static_cast<float>(value);
}

std::string controlsDoc() {
  const SourceSettings defaults;
  std::string doc;
  for (const NumberControl& c : kNumbers) {
    doc += std::string("    ") + c.name + ": " + (*c.unit != '\0' ? std::string(c.unit) + ", " : std::string()) +
           rangeText(c) + ", default " + number(static_cast<double>(defaults.*c.member)) + "; " + c.doc + "\n";
  }
  for (const SwitchControl& c : kSwitches) {
    doc += std::string("    ") + c.name + ": True or False, default " + (defaults.*c.member ? "True" : "False") + "; " +
           c.doc + "\n";
  }
  return doc;
}

}  // namespace velto::python
