/*
 * Builds the binding's number and switch lists once from the session's control table, then serves
 * lookup, value checking and the help text from them. Error messages and help text both take their
 * ranges from rangeText(), so they agree. The defaults in the help text are read from a
 * default-constructed SourceSettings, not from the table.
 */
#include "Controls.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "session/Controls.h"

namespace velto::python {

namespace {

using session::SourceSettings;

// The table's rows as the binding takes them: the keyword is the row's
// name, the range what a typed value may be (velto-render's, where the row
// gives one), the unit LV2's shortened.
const char* shortUnit(const char* unit) {
  // Without a unit the result is an empty string, not null, as controlsDoc() dereferences it.
  if (unit == nullptr || std::string_view(unit) == "coef") return "";
  return std::string_view(unit) == "degree" ? "deg" : unit;
}

std::vector<NumberControl> numbersFromTable() {
  std::vector<NumberControl> numbers;
  for (const session::Control& c : session::kControls) {
    if (c.isToggle()) continue;
    // Equal typed bounds mean the row gives no typed range: its plain range then applies, with the
    // minimum included.
    const bool typed = c.typed_minimum != c.typed_maximum;
    numbers.push_back({c.name, shortUnit(c.unit), typed ? c.typed_minimum : c.minimum,
                       typed ? c.typed_maximum : c.maximum, typed && c.typed_minimum_excluded, c.number,
                       c.description});
  }
  return numbers;
}

std::vector<SwitchControl> switchesFromTable() {
  std::vector<SwitchControl> switches;
  for (const session::Control& c : session::kControls) {
    if (c.isToggle()) switches.push_back({c.name, c.toggle, c.description});
  }
  return switches;
}

// The spans returned below view these vectors, which are const and live until exit, so they stay
// valid.
const std::vector<NumberControl> kNumbers = numbersFromTable();
const std::vector<SwitchControl> kSwitches = switchesFromTable();


}  // namespace

std::span<const NumberControl> numberControls() { return kNumbers; }
std::span<const SwitchControl> switchControls() { return kSwitches; }

std::string rangeText(const NumberControl& c) {
  return (c.minimum_excluded ? "(" : "[") + shortestText(c.minimum) + ", " + shortestText(c.maximum) + "]";
}

float checkedValue(const NumberControl& c, double value) {
  // Must come before the range check: NaN compares false with both bounds and would pass it.
  if (!std::isfinite(value)) throw std::invalid_argument(std::string(c.name) + " must be a finite number");
  // Compared as a double, before narrowing: with a maximum of 1, 1.00000001 is refused although it
  // would round to 1.0f.
  if (value < c.minimum || value > c.maximum || (c.minimum_excluded && value == c.minimum))
    throw std::invalid_argument(std::string(c.name) + " = " + shortestText(value) + " is outside " + rangeText(c));
  return static_cast<float>(value);
}

std::string controlsDoc() {
  const SourceSettings defaults;
  std::string doc;
  for (const NumberControl& c : kNumbers) {
    doc += std::string("    ") + c.name + ": " + (*c.unit != '\0' ? std::string(c.unit) + ", " : std::string()) +
           rangeText(c) + ", default " + shortestText(static_cast<double>(defaults.*c.member)) + "; " + c.doc + "\n";
  }
  for (const SwitchControl& c : kSwitches) {
    doc += std::string("    ") + c.name + ": True or False, default " + (defaults.*c.member ? "True" : "False") + "; " +
           c.doc + "\n";
  }
  return doc;
}

}  // namespace velto::python
