// Writes the plug-ins' description from its template at build time: every
// line that holds "velto:port NAME" becomes that port's "lv2:index N ;",
// the index taken from Ports.h, so that a port added to the table of
// controls (which moves the ports after the controls) moves them in the
// description too.
//   velto_lv2_port_writer TEMPLATE OUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "Ports.h"

namespace {

using namespace velto::lv2;

constexpr std::string_view kMarker = "velto:port ";

struct Named {
  std::string_view name;
  uint32_t index;
};

constexpr Named kPorts[] = {
    {"latency", kPortLatency},
    {"in_right", kPortInputRight},
    {"patch_in", patchInPort(Input::kMono)},
    {"patch_out", patchOutPort(Input::kMono)},
    {"stereo_patch_in", patchInPort(Input::kStereo)},
    {"stereo_patch_out", patchOutPort(Input::kStereo)},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velto_lv2_port_writer TEMPLATE OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(kMarker);
    if (at == std::string::npos) {
      out << line << "\n";
      continue;
    }
    const std::string_view name = std::string_view(line).substr(at + kMarker.size());
    bool known = false;
    for (const Named& p : kPorts) {
      if (p.name != name) continue;
      out << line.substr(0, line.find_first_not_of(" \t")) << "lv2:index " << p.index << " ;\n";
      known = true;
    }
    if (!known) {
      std::cerr << argv[1] << ": no port named '" << name << "'\n";
      return 1;
    }
  }
  // Whole or not at all, as the controls' writer writes.
  const std::string part = std::string(argv[2]) + ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    if (!(file << out.str())) {
      std::cerr << part << ": cannot be written\n";
      return 1;
    }
  }
  if (std::rename(part.c_str(), argv[2]) == 0) return 0;
  // Windows' rename does not replace a file, as the controls' writer knows.
  std::remove(argv[2]);
  return std::rename(part.c_str(), argv[2]) == 0 ? 0 : 1;
}
