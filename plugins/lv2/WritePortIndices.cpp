// Writes the plug-ins' description from its template at build time: every
// line that holds "velto:port NAME" becomes that port's "lv2:index N ;",
// the index taken from Ports.h, so that a port added to the table of
// controls (which moves the ports after the controls) moves them in the
// description too.
//   velto_lv2_port_writer TEMPLATE OUT
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Ports.h"
#include "session/generators/Template.h"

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
  return velto::session::generators::fromTemplate(
      argv[1], argv[2], kMarker, [](std::ostream& out, const std::string& indent, const std::string& name) {
        for (const Named& p : kPorts) {
          if (p.name != name) continue;
          out << indent << "lv2:index " << p.index << " ;\n";
          return;
        }
        throw std::runtime_error("no port named '" + name + "'");
      });
}
