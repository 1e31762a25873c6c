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
#include <random>
#include <vector>

#include "RenderError.h"

namespace velto::render {

namespace {

namespace fs = std::filesystem;

// Paths the signal handler removes; fixed storage, since a handler may not
// allocate. Slots are claimed and released from the main thread only.
constexpr int kMaxPending = 8;
constexpr size_t kMaxPathBytes = 4096;
char g_pending[kMaxPending][kMaxPathBytes];
std::atomic<bool> g_used[kMaxPending];
bool g_clear_line = false;  // standard error is a terminal: a progress bar may be showing
// Files being written that have not taken their names yet (nameless or
// under a temporary name): what an interrupt keeps from appearing.
std::atomic<int> g_uncommitted{0};

constexpr int kSymlinkHops = 40;  // as the kernel's own limit

// Signals whose default is to end the process; each removes pending names.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

const char* signalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    default: return "a signal";
  }
}

void writeAll(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

extern "C" void removePendingAndExit(int signal_number) {
  for (int i = 0; i < kMaxPending; ++i) {
    if (g_used[i].load()) unlink(g_pending[i]);
  }
  if (g_clear_line) writeAll("\r\033[K");
  writeAll("velto-render: interrupted by ");
  writeAll(signalName(signal_number));
  // What went to a device or pipe has gone; a pending file never appears.
  writeAll(g_uncommitted.load() > 0 ? "; the output was not put in place\n" : "\n");
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

int claimSlot(const std::string& path) {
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

[[noreturn]] void refuse(const std::string& path, const std::string& why) { throw RenderError(path + ": " + why); }

std::string errnoText() { return std::strerror(errno); }

// Where a path's file lives once its symlinks are followed (the final
// component's chain only; folders are taken as they are).
fs::path followSymlinks(const std::string& given) {
  fs::path place(given);
  for (int hop = 0; hop < kSymlinkHops; ++hop) {
    struct stat st {};
    if (lstat(place.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return place;
    std::error_code error;
    const fs::path target = fs::read_symlink(place, error);
    if (error) refuse(given, "cannot follow its symlink: " + error.message());
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  refuse(given, "too many levels of symlinks");
}

fs::path folderOf(const fs::path& place) { return place.parent_path().empty() ? fs::path(".") : place.parent_path(); }

// A name in folder that nobody uses yet: ".<name>.XXXXXX".
std::string freshName(const fs::path& place) {
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string tag(6, 'x');
  for (char& c : tag) c = kLetters[random() % (sizeof kLetters - 1)];
  return (folderOf(place) / ("." + place.filename().string() + "." + tag)).string();
}

}  // namespace

void installSignalHandlers() {
  static const bool installed = [] {
    g_clear_line = isatty(STDERR_FILENO) != 0;
    for (int s : kEndingSignals) {
      struct sigaction old {};
      sigaction(s, nullptr, &old);
      // An ignored signal was ignored on purpose (nohup, a job's parent).
      if (old.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = removePendingAndExit;
      sigemptyset(&action.sa_mask);
      for (int blocked : kEndingSignals) sigaddset(&action.sa_mask, blocked);
      sigaction(s, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

PendingFile::PendingFile(const std::string& final_path) : final_path_(final_path) {
  installSignalHandlers();
  if (final_path.empty() || fs::path(final_path).filename().empty()) refuse(final_path, "not a file name");

  struct stat st {};
  if (stat(final_path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) refuse(final_path, "is a folder");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // Opened by the path given: /dev/stdout and /proc/self/fd/1 lead to
      // the descriptor itself, which no symlink text spells.
      fd_ = open(final_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) refuse(final_path, "cannot be written: " + errnoText());
      kind_ = Kind::kThrough;
      return;
    }
    if (S_ISBLK(st.st_mode)) refuse(final_path, "is a block device; refusing to write audio over it");
    if (!S_ISREG(st.st_mode)) refuse(final_path, "is neither a file nor a device; refusing to write to it");
    // The file standard output already writes (-o /dev/stdout > out.wav):
    // replacing it would leave the shell's descriptor on a removed file.
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
      fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) refuse(final_path, "cannot be written: " + errnoText());
      kind_ = Kind::kThrough;
      return;
    }
    // A regular file, perhaps through symlinks: replaced where it really is.
    place_ = followSymlinks(final_path).string();
    struct stat real {};
    if (lstat(place_.c_str(), &real) != 0 || !S_ISREG(real.st_mode) || real.st_dev != st.st_dev ||
        real.st_ino != st.st_ino) {
      refuse(final_path, "cannot tell which file it names; refusing to replace it");
    }
    // The replacement keeps the file's permissions (a private file stays
    // private) and, where the process may give it, its owner.
    keep_mode_ = static_cast<int>(st.st_mode & 07777);
    keep_owner_ = {st.st_uid, st.st_gid};
  } else if (errno == ENOENT) {
    // A new file, or the missing target of a dangling symlink.
    place_ = followSymlinks(final_path).string();
  } else {
    refuse(final_path, "cannot be written: " + errnoText());
  }

  const fs::path place(place_);
  if (place.filename().empty()) refuse(final_path, "not a file name");
  const fs::path folder = folderOf(place);
  std::error_code error;
  if (!fs::is_directory(folder, error)) refuse(final_path, "folder " + folder.string() + " does not exist");

  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      kind_ = Kind::kNameless;
      ++g_uncommitted;
      keepMode();
      return;
    }
    // Not every file system has nameless files (EOPNOTSUPP, EISDIR on old kernels).
    if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
      refuse(final_path, "cannot write in " + folder.string() + ": " + errnoText());
    }
  }
  openNamed();
}

void PendingFile::openNamed() {
  const fs::path place(place_);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_path_ = freshName(place);
    fd_ = open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      refuse(final_path_, "cannot write in " + folderOf(place).string() + ": " + errnoText());
    }
  }
  if (fd_ < 0) refuse(final_path_, "cannot find a free temporary name in " + folderOf(place).string());
  kind_ = Kind::kNamed;
  ++g_uncommitted;
  slot_ = claimSlot(temp_path_);
  keepMode();
}

void PendingFile::keepMode() {
  if (keep_mode_ < 0) return;
  // Only root may give a file away; for others the owner is theirs already.
  const char* failed = nullptr;
  if (geteuid() == 0 && fchown(fd_, keep_owner_.first, keep_owner_.second) != 0) failed = "its owner";
  if (failed == nullptr && fchmod(fd_, static_cast<mode_t>(keep_mode_)) != 0) failed = "its permissions";
  if (failed == nullptr) return;
  // The constructor is failing: no destructor will clean up after it.
  const std::string why = errnoText();
  abandon();
  refuse(final_path_, std::string("cannot keep ") + failed + ": " + why);
}

void PendingFile::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (kind_ == Kind::kNamed && !committed_) unlink(temp_path_.c_str());
  releaseSlot(slot_);
  slot_ = -1;
  if (kind_ != Kind::kThrough && !committed_) --g_uncommitted;
  kind_ = Kind::kThrough;  // nothing left to undo
}

PendingFile::~PendingFile() { abandon(); }

int PendingFile::takeDescriptor() { return fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

void PendingFile::commit() {
  if (committed_) return;
  switch (kind_) {
    case Kind::kThrough:
      break;
    case Kind::kNamed:
      if (std::rename(temp_path_.c_str(), place_.c_str()) != 0) {
        refuse(final_path_, "cannot be written: " + errnoText());
      }
      break;
    case Kind::kNameless: {
      // linkat with AT_EMPTY_PATH needs a capability; the /proc link does not.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST) refuse(final_path_, "cannot be written: " + errnoText());
      // Replacing a file: link beside it, then rename over it in one step.
      std::string beside;
      int linked = -1;
      for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
        beside = freshName(fs::path(place_));
        linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno != EEXIST) refuse(final_path_, "cannot be written: " + errnoText());
      }
      if (linked != 0) refuse(final_path_, "cannot find a free temporary name");
      slot_ = claimSlot(beside);
      if (std::rename(beside.c_str(), place_.c_str()) != 0) {
        const std::string why = errnoText();
        unlink(beside.c_str());
        refuse(final_path_, "cannot be written: " + why);
      }
      break;
    }
  }
  releaseSlot(slot_);
  slot_ = -1;
  committed_ = true;
  if (kind_ != Kind::kThrough) --g_uncommitted;
}

}  // namespace velto::render
