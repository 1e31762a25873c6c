#pragma once

#include <optional>
#include <string>

#include "OutputFormat.h"
#include "Scene.h"

namespace velto::render {

struct Options {
  std::string input;           // one source from a file ("-": standard input), or
  std::string signal;          // one source from a test signal
  double signal_duration_s = 5.0;
  std::string scene_path;      // or a scene file
  SourceState source;          // the one source's settings
  session::HeadOrientation listener;  // the listener's head, for the one source
  std::string output;          // "-": standard output
  std::string plot;
  std::string module;
  OutputFormat format;
  double gain_db = 0.0;        // on the sum of the sources
  bool trim_latency = false;
  bool quiet = false;
};

// Parses the command line. Returns the options, or the exit code when
// parsing ended the run (help or version printed: 0; options the parser
// rejects, message printed: its code, above 100). Throws RenderError for
// values out of range and outputs that contradict each other.
struct ParsedOptions {
  std::optional<Options> options;
  int exit_code = 0;
};
ParsedOptions parseOptions(int argc, char** argv);

// The scene that options describe: the scene file, or one source; with the
// warnings either deserves.
Scene sceneFromOptions(const Options& options);

}  // namespace velto::render
