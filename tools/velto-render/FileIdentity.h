#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace velto::render {

// Which file a path or descriptor reaches: its device and inode, the one
// answer to "is this the same file" however it is named (symlinks, hard
// links, /dev/stdout, a descriptor).
struct FileIdentity {
  // dev_t and ino_t on POSIX; on Windows the volume's serial number and
  // the file's index on it (FileIdentityWindows.cpp).
  uint64_t device = 0;
  uint64_t inode = 0;

  static FileIdentity of(const struct stat& st);
  // Following symlinks; none if the path reaches nothing.
  static std::optional<FileIdentity> ofPath(const std::string& path);
  // The name itself, a symlink not followed.
  static std::optional<FileIdentity> ofLink(const std::string& path);
  static std::optional<FileIdentity> ofDescriptor(int fd);

  bool operator==(const FileIdentity&) const = default;
};

// Two paths that name one file: one identity, or for names not made yet,
// the same path once made absolute. "-" (a standard stream) is no file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace velto::render
