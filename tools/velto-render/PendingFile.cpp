#include "PendingFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "RenderError.h"

namespace velto::render {

namespace {

// Paths the signal handler removes; fixed storage, since a handler may not
// allocate. Slots are claimed and released from the main thread only.
constexpr int kMaxPending = 8;
constexpr size_t kMaxPathBytes = 4096;
char g_pending[kMaxPending][kMaxPathBytes];
std::atomic<bool> g_used[kMaxPending];

extern "C" void removePendingAndExit(int signal_number) {
  for (int i = 0; i < kMaxPending; ++i) {
    if (g_used[i].load()) unlink(g_pending[i]);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void installHandlersOnce() {
  static const bool installed = [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      action.sa_handler = removePendingAndExit;
      sigemptyset(&action.sa_mask);
      sigaction(s, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

int claimSlot(const std::string& path) {
  installHandlersOnce();
  if (path.size() >= kMaxPathBytes) return -1;
  for (int i = 0; i < kMaxPending; ++i) {
    if (!g_used[i].load()) {
      std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
      g_used[i].store(true);
      return i;
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) g_used[slot].store(false);
}

}  // namespace

PendingFile::PendingFile(const std::string& final_path, const std::string& suffix) : final_path_(final_path) {
  namespace fs = std::filesystem;
  const fs::path target(final_path);
  std::error_code error;
  if (target.filename().empty()) throw RenderError(final_path + ": not a file name");
  if (fs::is_directory(target, error)) throw RenderError(final_path + ": is a folder");
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(folder, error)) throw RenderError(final_path + ": folder " + folder.string() + " does not exist");

  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string() + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd_ < 0) throw RenderError(final_path + ": cannot write in " + folder.string() + ": " + std::strerror(errno));
  temp_path_ = name.data();
  // mkstemps makes the file private; the result should look like any other output.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  slot_ = claimSlot(temp_path_);
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temp_path_.c_str());
  releaseSlot(slot_);
}

int PendingFile::takeDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void PendingFile::commit() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    throw RenderError(final_path_ + ": cannot be written: " + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace velto::render
