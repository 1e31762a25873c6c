#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "FileIdentity.h"
#include "RenderError.h"
#include "SignalCleanup.h"

namespace velto::render {

namespace {

namespace fs = std::filesystem;

constexpr int kSymlinkHops = 40;    // as the kernel's own limit
constexpr int kNameAttempts = 100;  // fresh names tried before giving up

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

// A name in place's folder that nobody uses yet: ".<name>.XXXXXX".
std::string freshName(const fs::path& place) {
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string tag(6, 'x');
  for (char& c : tag) c = kLetters[random() % (sizeof kLetters - 1)];
  return (folderOf(place) / ("." + place.filename().string() + "." + tag)).string();
}

// The permissions (and, where the process may give it, the owner) of the
// file a replacement takes the place of: a private file stays private.
struct Keep {
  mode_t mode;
  uid_t owner;
  gid_t group;
};

void keep(int fd, const std::optional<Keep>& kept, const std::string& final_path) {
  if (!kept) return;
  // Only root may give a file away; for others the owner is theirs already.
  if (geteuid() == 0 && fchown(fd, kept->owner, kept->group) != 0) {
    refuse(final_path, "cannot keep its owner: " + errnoText());
  }
  if (fchmod(fd, kept->mode) != 0) refuse(final_path, "cannot keep its permissions: " + errnoText());
}

// A device, a FIFO or the file standard output writes: written in place.
class ThroughFile final : public PendingFile {
 public:
  ThroughFile(const std::string& final_path, int fd) : PendingFile(final_path, fd) {}
  void commit() override {}
};

// A file with no name until commit() links it in.
class NamelessFile final : public PendingFile {
 public:
  NamelessFile(const std::string& final_path, int fd, std::string place)
      : PendingFile(final_path, fd), place_(std::move(place)) {}

  void commit() override {
    if (committed_) return;
    // linkat with AT_EMPTY_PATH needs a capability; the /proc link does not.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) refuse(finalPath(), "cannot be written: " + errnoText());
      replaceExisting(self);
    }
    committed_ = true;
    uncommitted_.release();
  }

 private:
  // Linked beside the file, then renamed over it in one step.
  void replaceExisting(const std::string& self) {
    std::string beside;
    int linked = -1;
    for (int attempt = 0; attempt < kNameAttempts && linked != 0; ++attempt) {
      beside = freshName(fs::path(place_));
      linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, beside.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno != EEXIST) refuse(finalPath(), "cannot be written: " + errnoText());
    }
    if (linked != 0) refuse(finalPath(), "cannot find a free temporary name");
    const RemovalOnSignal removal(beside);
    if (std::rename(beside.c_str(), place_.c_str()) != 0) {
      const std::string why = errnoText();
      unlink(beside.c_str());
      refuse(finalPath(), "cannot be written: " + why);
    }
  }

  std::string place_;  // the final path with symlinks followed
  UncommittedOutput uncommitted_;
  bool committed_ = false;
};

// A file under a hidden name beside its place until commit() renames it.
class NamedTempFile final : public PendingFile {
 public:
  NamedTempFile(const std::string& final_path, int fd, std::string place, std::string temp_path)
      : PendingFile(final_path, fd), place_(std::move(place)), temp_path_(std::move(temp_path)),
        removal_(temp_path_) {}
  ~NamedTempFile() override {
    if (!committed_) unlink(temp_path_.c_str());
  }

  void commit() override {
    if (committed_) return;
    if (std::rename(temp_path_.c_str(), place_.c_str()) != 0) refuse(finalPath(), "cannot be written: " + errnoText());
    committed_ = true;
    removal_.release();
    uncommitted_.release();
  }

 private:
  std::string place_;
  std::string temp_path_;
  RemovalOnSignal removal_;
  UncommittedOutput uncommitted_;
  bool committed_ = false;
};

std::unique_ptr<PendingFile> openNamed(const std::string& final_path, const fs::path& place) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = freshName(place);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_unique<NamedTempFile>(final_path, fd, place.string(), std::move(temp));
    if (errno != EEXIST) refuse(final_path, "cannot write in " + folderOf(place).string() + ": " + errnoText());
  }
  refuse(final_path, "cannot find a free temporary name in " + folderOf(place).string());
}

// A new file, or a replacement, in place's folder: nameless where the file
// system can, else under a hidden name.
std::unique_ptr<PendingFile> openReplacement(const std::string& final_path, const fs::path& place,
                                             const std::optional<Keep>& kept) {
  if (place.filename().empty()) refuse(final_path, "not a file name");
  const fs::path folder = folderOf(place);
  std::error_code error;
  if (!fs::is_directory(folder, error)) refuse(final_path, "folder " + folder.string() + " does not exist");

  std::unique_ptr<PendingFile> file;
  if (access("/proc/self/fd", X_OK) == 0) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file = std::make_unique<NamelessFile>(final_path, fd, place.string());
    } else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
      refuse(final_path, "cannot write in " + folder.string() + ": " + errnoText());
    }
    // Otherwise the file system has no nameless files (EOPNOTSUPP, EISDIR on old kernels).
  }
  if (!file) file = openNamed(final_path, place);
  keep(file->descriptor(), kept, final_path);  // on failure the file's destructor cleans up
  return file;
}

std::unique_ptr<PendingFile> openThrough(const std::string& final_path, int fd) {
  if (fd < 0) refuse(final_path, "cannot be written: " + errnoText());
  return std::make_unique<ThroughFile>(final_path, fd);
}

}  // namespace

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
}

int PendingFile::takeDescriptor() const { return fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

std::unique_ptr<PendingFile> openPendingFile(const std::string& final_path) {
  installSignalHandlers();
  if (final_path.empty() || fs::path(final_path).filename().empty()) refuse(final_path, "not a file name");

  struct stat st {};
  if (stat(final_path.c_str(), &st) != 0) {
    if (errno != ENOENT) refuse(final_path, "cannot be written: " + errnoText());
    // A new file, or the missing target of a dangling symlink.
    return openReplacement(final_path, followSymlinks(final_path), std::nullopt);
  }
  if (S_ISDIR(st.st_mode)) refuse(final_path, "is a folder");
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    // Opened by the path given: /dev/stdout and /proc/self/fd/1 lead to
    // the descriptor itself, which no symlink text spells.
    return openThrough(final_path, open(final_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  }
  if (S_ISBLK(st.st_mode)) refuse(final_path, "is a block device; refusing to write audio over it");
  if (!S_ISREG(st.st_mode)) refuse(final_path, "is neither a file nor a device; refusing to write to it");
  // The file standard output already writes (-o /dev/stdout > out.wav):
  // replacing it would leave the shell's descriptor on a removed file.
  const FileIdentity identity = FileIdentity::of(st);
  if (FileIdentity::ofDescriptor(STDOUT_FILENO) == identity) {
    return openThrough(final_path, fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  }
  // A regular file, perhaps through symlinks: replaced where it really is.
  const fs::path place = followSymlinks(final_path);
  if (FileIdentity::ofLink(place.string()) != identity) {
    refuse(final_path, "cannot tell which file it names; refusing to replace it");
  }
  return openReplacement(final_path, place, Keep{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid});
}

}  // namespace velto::render
