#pragma once

// What the tests that drive real tools (lv2info, gst-launch-1.0, ffmpeg)
// need of the shell: a command's output and status, and a scratch folder
// of the test process's own.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace velto::test {

// Runs command in the shell; its standard output and error together, and
// its exit status in *status (-1 when it could not be started).
inline std::string runShell(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> chunk;
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
  *status = pclose(pipe);
  return out;
}

// name in a folder of this process's own, prefix-<pid> (ctest runs each case
// as a process of its own, side by side), removed at exit. The first call's
// prefix names the folder.
inline std::filesystem::path scratchPath(const std::string& prefix, const std::string& name) {
  struct Folder {
    std::filesystem::path path;
    explicit Folder(const std::string& prefix)
        : path(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder(prefix);
  return folder.path / name;
}

}  // namespace velto::test
