// Writes what the front ends read of the table of controls
// (session/Controls.h) at build time:
//   velto_controls_writer lv2 TEMPLATE OUT     the plug-in's description: the template with its
//                                               control ports written in at the marker line
//   velto_controls_writer schema TEMPLATE OUT  velto-render's scene schema: the keyframe's controls,
//                                               and the listener object's angles
//   velto_controls_writer man TEMPLATE OUT     velto-render's man page include: the keyframe sentence
//                                               and the listener's
//   velto_controls_writer page OUT             the browser page's controls.json
// A template's markers are the lines that hold "velto:controls", each
// replaced whole; in the plug-ins' description "velto:controls refs" marks
// a port list's references to the control ports, "velto:controls ports"
// where the ports themselves are described, once for both plug-ins;
// "velto:controls listener" marks where the schema defines, and the
// man page names, the scene's "listener" object's angles.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "session/Controls.h"
#include "session/generators/Template.h"

namespace {

using velto::session::Control;
using velto::session::kControls;
using velto::session::generators::fromTemplate;
using velto::session::generators::writeFile;

constexpr std::string_view kMarker = "velto:controls";

// The shortest text that reads back as the same float.
std::string number(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The same with a decimal point, as Turtle writes a decimal.
std::string decimal(float value) {
  std::string text = number(value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Text in double quotes, for Turtle and JSON alike (the table's texts hold
// no control characters).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The plug-ins' references to the control ports, one a line in a port list.
void lv2PortRefs(std::ostream& out, const std::string& indent) {
  for (const Control& c : kControls) {
    if (c.lv2_symbol != nullptr) out << indent << "<urn:velto:lv2:spatial#port-" << c.lv2_symbol << "> ,\n";
  }
}

// The control ports as named nodes, which both plug-ins list.
void lv2Ports(std::ostream& out) {
  bool first = true;
  for (const Control& c : kControls) {
    if (c.lv2_symbol == nullptr) continue;
    out << (first ? "" : "\n") << "<urn:velto:lv2:spatial#port-" << c.lv2_symbol << ">\n"
        << "\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\tlv2:index " << c.lv2_port << " ;\n"
        << "\tlv2:symbol " << quoted(c.lv2_symbol) << " ;\n"
        << "\tlv2:name " << quoted(c.label) << " ;\n"
        << "\trdfs:comment " << quoted(c.description) << " ;\n";
    first = false;
    if (c.isToggle()) {
      out << "\tlv2:default " << (c.defaultOn() ? 1 : 0) << " ;\n"
          << "\tlv2:minimum 0 ;\n"
          << "\tlv2:maximum 1 ;\n"
          << "\tlv2:portProperty lv2:toggled , lv2:integer .\n";
    } else {
      out << "\tlv2:default " << decimal(c.default_value) << " ;\n"
          << "\tlv2:minimum " << decimal(c.minimum) << " ;\n"
          << "\tlv2:maximum " << decimal(c.maximum);
      if (c.logarithmic) out << " ;\n\tlv2:portProperty pprops:logarithmic";
      if (c.unit != nullptr) out << " ;\n\tunits:unit units:" << c.unit;
      out << " .\n";
    }
  }
}

void schemaProperties(std::ostream& out, const std::string& indent) {
  bool first = true;
  for (const Control& c : kControls) {
    if (c.scene_key == nullptr) continue;
    out << (first ? "" : ",\n") << indent << quoted(c.scene_key) << ": { ";
    first = false;
    if (c.isToggle()) {
      out << "\"type\": \"boolean\", \"default\": " << (c.defaultOn() ? "true" : "false")
          << ", \"description\": " << quoted(capitalised(c.description) + ".");
    } else {
      std::string description = capitalised(c.quantity) + ": " + c.description;
      if (c.wraps) description += "; interpolated the shorter way round";
      out << "\"type\": \"number\", \"" << (c.typed_minimum_excluded ? "exclusiveMinimum" : "minimum")
          << "\": " << number(c.typed_minimum) << ", \"maximum\": " << number(c.typed_maximum)
          << ", \"default\": " << number(c.default_value) << ", \"description\": " << quoted(description + ".");
    }
    out << " }";
  }
  out << "\n";
}

// The listener object's angles as named definitions, each followed by a
// comma (the template's next definition follows them).
void schemaListener(std::ostream& out, const std::string& indent) {
  for (const Control& c : kControls) {
    if (c.listener_key == nullptr) continue;
    std::string description = capitalised(c.quantity) + ": " + c.description;
    if (c.wraps) description += "; interpolated the shorter way round";
    out << indent << quoted(c.listener_key) << ": { \"type\": \"number\", \"minimum\": " << number(c.typed_minimum)
        << ", \"maximum\": " << number(c.typed_maximum) << ", \"default\": " << number(c.default_value)
        << ", \"description\": " << quoted(description + ".") << " },\n";
  }
}

// roff: a minus sign is \-.
std::string roffNumber(float value) { return value < 0.0f ? "\\-" + number(-value) : number(value); }

// A table's text as roff shows it: a minus before a digit is a minus sign.
std::string roffText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') out += '\\';
    out += text[i];
  }
  return out;
}

// A number's range as the man page writes it.
std::string manRange(const Control& c) {
  if (c.typed_minimum_excluded && c.typed_minimum == 0.0f) return "up to " + number(c.typed_maximum);
  if (c.typed_minimum == -c.typed_maximum) return "\\(+-" + number(c.typed_maximum);
  return roffNumber(c.typed_minimum) + " to " + roffNumber(c.typed_maximum);
}

// The listener object's angles, ending in a comma: the template goes on.
void manListener(std::ostream& out) {
  out << "The \\fBlistener\\fR object is the listener's head, as a head tracker reports it:";
  for (const Control& c : kControls) {
    if (c.listener_key == nullptr) continue;
    out << "\n\\fB" << c.listener_key << "\\fR (" << c.quantity << ", " << manRange(c) << "; " << roffText(c.description)
        << "),";
  }
  out << "\n";
}

void manSentence(std::ostream& out) {
  std::vector<std::string> numbers, switches, defaults;
  for (const Control& c : kControls) {
    if (c.scene_key == nullptr) continue;
    const std::string key = std::string("\\fB") + c.scene_key + "\\fR";
    if (c.isToggle()) {
      switches.push_back(key);
      defaults.push_back(c.defaultOn() ? "true" : "false");
      continue;
    }
    numbers.push_back(key + " (" + c.quantity + ", " + manRange(c) + "; " + roffText(c.description) + ")");
  }
  const auto listed = [](const std::vector<std::string>& items, const char* last) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
      text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return text;
  };
  out << "Its \\fBkeyframes\\fR, at strictly increasing \\fBtime\\fRs, set " << listed(numbers, " and ")
      << (switches.empty() ? "" : ", and the switches " + listed(switches, " and ") + " (defaults " +
                                      listed(defaults, ", ") + ")")
      << ".\n";
}

void pageJson(std::ostream& out) {
  out << "[\n";
  bool first = true;
  for (size_t i = 0; i < std::size(kControls); ++i) {
    const Control& c = kControls[i];
    out << (first ? "" : ",\n") << "  { \"index\": " << i << ", \"name\": " << quoted(c.name)
        << ", \"label\": " << quoted(c.label) << ", \"kind\": " << (c.isToggle() ? "\"toggle\"" : "\"float\"")
        << ", \"minimum\": " << number(c.minimum) << ", \"maximum\": " << number(c.maximum)
        << ", \"default\": " << number(c.default_value) << ",\n    \"unit\": " << (c.unit ? quoted(c.unit) : "null")
        << ", \"description\": " << quoted(c.description) << ", \"wraps\": " << (c.wraps ? "true" : "false")
        << ", \"logarithmic\": " << (c.logarithmic ? "true" : "false")
        << ", \"page_id\": " << (c.page_id ? quoted(c.page_id) : "null")
        << ", \"listener\": " << (c.listener_key != nullptr ? "true" : "false") << " }";
    first = false;
  }
  out << "\n]\n";
}


}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lv2" && argc == 4)
    return fromTemplate(argv[2], argv[3], kMarker, [](std::ostream& out, const std::string& indent, const std::string& word) {
      if (word == "refs") {
        lv2PortRefs(out, indent);
      } else {
        lv2Ports(out);
      }
    });
  if (mode == "schema" && argc == 4)
    return fromTemplate(argv[2], argv[3], kMarker,
                        [](std::ostream& out, const std::string& indent, const std::string& word) {
                          if (word == "listener") {
                            schemaListener(out, indent);
                          } else {
                            schemaProperties(out, indent);
                          }
                        });
  if (mode == "man" && argc == 4)
    return fromTemplate(argv[2], argv[3], kMarker,
                        [](std::ostream& out, const std::string&, const std::string& word) {
                          if (word == "listener") {
                            manListener(out);
                          } else {
                            manSentence(out);
                          }
                        });
  if (mode == "page" && argc == 3) {
    std::ostringstream json;
    pageJson(json);
    if (writeFile(argv[2], json.str())) return 0;
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  std::cerr << "usage: velto_controls_writer lv2|schema|man TEMPLATE OUT, or page OUT\n";
  return 2;
}
