#include "Plot.h"

#if !defined(_WIN32)
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Paths.h"
#include "PendingFile.h"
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

#if !defined(_WIN32)
std::string pythonPath() {
  const char* env = std::getenv(kPythonEnv);
  return env != nullptr && *env != '\0' ? env : kDefaultPython;
}
#endif

constexpr PlotFormat kPlotFormats[] = {PlotFormat::kPng, PlotFormat::kSvg, PlotFormat::kPdf};

const char* formatName(PlotFormat format) {
  switch (format) {
    case PlotFormat::kSvg: return "svg";
    case PlotFormat::kPdf: return "pdf";
    case PlotFormat::kPng: break;
  }
  return "png";
}

#if !defined(_WIN32)
// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The traces travel over a socket rather than a pipe: MSG_NOSIGNAL turns a
// reader that died early into EPIPE instead of a SIGPIPE that would end the
// render without cleaning up. False once the reader is gone.
bool sendAll(int socket, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t sent = send(socket, p, bytes, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += sent;
    bytes -= static_cast<size_t>(sent);
  }
  return true;
}

template <typename T>
bool sendVector(int socket, const std::vector<T>& values) {
  return sendAll(socket, values.data(), values.size() * sizeof(T));
}

// The message plot_render.py reads: one line of JSON giving the sizes, then
// the title's and the names' bytes as they are (file names need not be
// UTF-8, so they never pass through a JSON string), then per source its
// float32 azimuth, elevation, distance and mask angle and its uint8
// activity and switches, one value per trace entry, then the float32 power of each ear.
bool sendTrace(int socket, const RenderTrace& trace, PlotFormat format, const std::string& title) {
  nlohmann::json header;
  header["format"] = formatName(format);
  header["block_seconds"] = trace.block_seconds;
  header["first_block_time_s"] = trace.first_block_time_s;
  header["blocks"] = trace.left_power.size();
  header["title_bytes"] = title.size();
  nlohmann::json name_bytes = nlohmann::json::array();
  for (const std::string& name : trace.source_names) name_bytes.push_back(name.size());
  header["name_bytes"] = std::move(name_bytes);
  const std::string line = header.dump() + "\n";

  bool open = sendAll(socket, line.data(), line.size()) && sendAll(socket, title.data(), title.size());
  for (const std::string& name : trace.source_names) open = open && sendAll(socket, name.data(), name.size());
  for (size_t s = 0; s < trace.source_names.size(); ++s) {
    open = open && sendVector(socket, trace.azimuth[s]) && sendVector(socket, trace.elevation[s]) &&
           sendVector(socket, trace.distance[s]) && sendVector(socket, trace.mask_angle[s]) &&
           sendVector(socket, trace.active[s]) && sendVector(socket, trace.switches[s]);
  }
  return open && sendVector(socket, trace.left_power) && sendVector(socket, trace.right_power);
}

std::string exitText(int status) {
  if (WIFSIGNALED(status)) return "was stopped by signal " + std::to_string(WTERMSIG(status));
  return "exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

#endif

}  // namespace

PlotFormat plotFormatFor(const std::string& path) {
  const std::string extension = lowercaseExtension(path);
  for (PlotFormat format : kPlotFormats) {
    if (extension == std::string(".") + formatName(format)) return format;
  }
  throw RenderError("--plot " + path + ": the name must end in " + plotExtensionsText());
}

std::string plotExtensionsText() {
  std::string text;
  for (size_t i = 0; i < std::size(kPlotFormats); ++i) {
    text += (i == 0 ? "" : i + 1 == std::size(kPlotFormats) ? " or " : ", ") + std::string(".") +
            formatName(kPlotFormats[i]);
  }
  return text;
}

void checkPlot(const std::string& path) {
  plotFormatFor(path);
#if defined(_WIN32)
  // The script's plumbing (a socket to its standard input, posix_spawn) is POSIX.
  throw RenderError("--plot is not available in the Windows build");
#else
  findPlotScript();
#endif
}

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

#if defined(_WIN32)
void drawPlot(const RenderTrace&, PendingFile& picture, const std::string&) {
  checkPlot(picture.finalPath());
}
#else
void drawPlot(const RenderTrace& trace, PendingFile& picture, const std::string& title) {
  const PlotFormat format = plotFormatFor(picture.finalPath());
  const std::string script = findPlotScript();

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw RenderError(std::string("cannot start the plot: ") + std::strerror(errno));
  }
  Descriptor ours(ends[0]), theirs(ends[1]);
  const Descriptor output(picture.takeDescriptor());

  // The script's standard input is the socket, its standard output the
  // picture; dup2 clears close-on-exec on the copies.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.get(), STDOUT_FILENO);
  std::string python = pythonPath(), script_arg = script;
  char* argv[] = {python.data(), script_arg.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw RenderError("cannot run " + python + " for --plot: " + std::strerror(spawned));
  theirs.reset();

  // A reader that stops early says why through its exit status.
  sendTrace(ours.get(), trace, format, title);
  ours.reset();
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw RenderError("lost the " + python + " process drawing the plot");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw RenderError("drawing the plot failed (" + python + " " + script + " " + exitText(status) + ")");
  }
}

#endif

}  // namespace velto::render
