// Writes what the front ends read of the table of controls
// (session/Controls.h) at build time:
//   velto_controls_writer lv2 TEMPLATE OUT     the plug-in's description: the template with its
//                                               control ports written in at the marker line
//   velto_controls_writer schema TEMPLATE OUT  velto-render's scene schema: the keyframe's controls
//   velto_controls_writer man TEMPLATE OUT     velto-render's man page include: the keyframe sentence
//   velto_controls_writer page OUT             the browser page's controls.json
// A template's marker is the one line that holds "velto:controls"; the line
// is replaced whole.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "session/Controls.h"

namespace {

using velto::session::Control;
using velto::session::kControls;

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

void lv2Ports(std::ostream& out) {
  for (const Control& c : kControls) {
    if (c.lv2_symbol == nullptr) continue;
    out << "\t[\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << c.lv2_port << " ;\n"
        << "\t\tlv2:symbol " << quoted(c.lv2_symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(c.label) << " ;\n"
        << "\t\trdfs:comment " << quoted(c.description) << " ;\n";
    if (c.isToggle()) {
      out << "\t\tlv2:default " << (c.defaultOn() ? 1 : 0) << " ;\n"
          << "\t\tlv2:minimum 0 ;\n"
          << "\t\tlv2:maximum 1 ;\n"
          << "\t\tlv2:portProperty lv2:toggled , lv2:integer\n";
    } else {
      out << "\t\tlv2:default " << decimal(c.default_value) << " ;\n"
          << "\t\tlv2:minimum " << decimal(c.minimum) << " ;\n"
          << "\t\tlv2:maximum " << decimal(c.maximum);
      if (c.logarithmic) out << " ;\n\t\tlv2:portProperty pprops:logarithmic";
      if (c.unit != nullptr) out << " ;\n\t\tunits:unit units:" << c.unit;
      out << "\n";
    }
    out << "\t] ,\n";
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
    std::string range;
    if (c.typed_minimum_excluded && c.typed_minimum == 0.0f) {
      range = "up to " + number(c.typed_maximum);
    } else if (c.typed_minimum == -c.typed_maximum) {
      range = "\\(+-" + number(c.typed_maximum);
    } else {
      range = roffNumber(c.typed_minimum) + " to " + roffNumber(c.typed_maximum);
    }
    numbers.push_back(key + " (" + c.quantity + ", " + range + "; " + roffText(c.description) + ")");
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
        << ", \"page_id\": " << (c.page_id ? quoted(c.page_id) : "null") << " }";
    first = false;
  }
  out << "\n]\n";
}

bool readFile(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Written whole or not at all: a build interrupted half way leaves no
// truncated description behind a newer time stamp.
bool writeFile(const char* path, const std::string& text) {
  const std::string part = std::string(path) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  return std::rename(part.c_str(), path) == 0;
}

// The template with its marker line replaced by what write() makes; write
// is given the marker line's indentation.
template <typename Write>
int fromTemplate(const char* template_path, const char* out_path, Write write) {
  std::string text;
  if (!readFile(template_path, text)) {
    std::cerr << template_path << ": cannot be read\n";
    return 1;
  }
  const size_t marker = text.find(kMarker);
  if (marker == std::string::npos || text.find(kMarker, marker + 1) != std::string::npos) {
    std::cerr << template_path << ": needs exactly one line holding " << kMarker << "\n";
    return 1;
  }
  const size_t line = text.rfind('\n', marker) + 1;  // npos + 1 == 0
  const size_t end = text.find('\n', marker);
  const std::string indent = text.substr(line, text.find_first_not_of(" \t", line) - line);
  std::ostringstream generated;
  write(generated, indent);
  const std::string result =
      text.substr(0, line) + generated.str() + (end == std::string::npos ? "" : text.substr(end + 1));
  if (!writeFile(out_path, result)) {
    std::cerr << out_path << ": cannot be written\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lv2" && argc == 4)
    return fromTemplate(argv[2], argv[3], [](std::ostream& out, const std::string&) { lv2Ports(out); });
  if (mode == "schema" && argc == 4)
    return fromTemplate(argv[2], argv[3],
                        [](std::ostream& out, const std::string& indent) { schemaProperties(out, indent); });
  if (mode == "man" && argc == 4)
    return fromTemplate(argv[2], argv[3], [](std::ostream& out, const std::string&) { manSentence(out); });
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
