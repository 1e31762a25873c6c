#pragma once

#include <optional>
#include <string>

#include "OutputWriter.h"
#include "Scene.h"

namespace velto::render {

struct Options {
  std::string input;           // one source from a file, or
  std::string signal;          // one source from a test signal
  double signal_duration_s = 5.0;
  std::string scene_path;      // or a scene file
  SourceState source;          // the one source's settings
  std::string output;
  std::string plot;
  std::string module;
  SampleFormat format = SampleFormat::kFloat32;
  bool trim_latency = false;
  bool quiet = false;
};

// Parses the command line. Returns the options, or the exit code when
// parsing ended the run (help printed: 0; bad options, message printed: 2).
struct ParsedOptions {
  std::optional<Options> options;
  int exit_code = 0;
};
ParsedOptions parseOptions(int argc, char** argv);

// The scene that options describe: the scene file, or one source.
Scene sceneFromOptions(const Options& options);

}  // namespace velto::render
