#include "Plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Paths.h"
#include "RenderError.h"

extern char** environ;

namespace velto::render {

namespace {

constexpr const char* kScriptName = "plot_render.py";
constexpr const char* kScriptEnv = "VELTO_PLOT_SCRIPT";
// Debian's interpreter, which has the distribution's matplotlib; a python3
// earlier on PATH (a virtual environment, pyenv) may lack it.
constexpr const char* kDefaultPython = "/usr/bin/python3";
constexpr const char* kPythonEnv = "VELTO_PYTHON";

std::string pythonPath() {
  const char* env = std::getenv(kPythonEnv);
  return env != nullptr && *env != '\0' ? env : kDefaultPython;
}

// The traces travel to the script as one JSON file beside the picture.
class TraceFile {
 public:
  TraceFile(const RenderTrace& trace, const std::string& title) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::string pattern = (dir / "velto-render-trace.XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw RenderError(std::string("cannot write the plot data: ") + std::strerror(errno));
    close(fd);
    path_ = pattern;

    nlohmann::json data;
    data["title"] = title;
    data["block_seconds"] = trace.block_seconds;
    data["left_power"] = trace.left_power;
    data["right_power"] = trace.right_power;
    nlohmann::json sources = nlohmann::json::array();
    for (size_t s = 0; s < trace.source_names.size(); ++s) {
      sources.push_back({{"name", trace.source_names[s]},
                         {"azimuth", trace.azimuth[s]},
                         {"distance", trace.distance[s]},
                         {"active", trace.active[s]}});
    }
    data["sources"] = std::move(sources);
    std::ofstream out(path_);
    out << data;
    if (!out) throw RenderError("cannot write the plot data to " + path_);
  }
  ~TraceFile() { std::remove(path_.c_str()); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string findPlotScript() {
  namespace fs = std::filesystem;
  std::error_code error;
  if (const char* env = std::getenv(kScriptEnv); env != nullptr && *env != '\0') {
    if (!fs::is_regular_file(env, error)) throw RenderError(std::string("$") + kScriptEnv + ": no such file " + env);
    return env;
  }
  const std::string dir = executableDir();
  for (const std::string& candidate :
       {dir + "/" + kScriptName, dir + "/" VELTO_RENDER_DATA_RELDIR "/" + kScriptName}) {
    if (!dir.empty() && fs::is_regular_file(candidate, error)) return candidate;
  }
  throw RenderError(std::string("cannot find ") + kScriptName + " for --plot (set $" + kScriptEnv + ")");
}

void drawPlot(const RenderTrace& trace, const std::string& png_path, const std::string& title) {
  const std::string script = findPlotScript();
  const TraceFile data(trace, title);

  std::string python = pythonPath(), script_arg = script, data_arg = data.path(), png_arg = png_path;
  char* argv[] = {python.data(), script_arg.data(), data_arg.data(), png_arg.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, python.c_str(), nullptr, nullptr, argv, environ);
  if (spawned != 0) throw RenderError("cannot run " + python + " for --plot: " + std::strerror(spawned));
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw RenderError("lost the " + python + " process drawing the plot");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw RenderError("drawing the plot failed (" + python + " " + script +
                      " exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  }
}

}  // namespace velto::render
