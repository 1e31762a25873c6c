/*
 * Tells whether two names reach one file by comparing the device and inode that stat, lstat or
 * fstat reports; a failed call, whatever its cause, gives no identity.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace velto::render {

FileIdentity FileIdentity::of(const struct stat& st) { return FileIdentity{st.st_dev, st.st_ino}; }

std::optional<FileIdentity> FileIdentity::ofPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return of(st);
}

std::optional<FileIdentity> FileIdentity::ofLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return of(st);
}

std::optional<FileIdentity> FileIdentity::ofDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return of(st);
}

bool sameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (a == "-" || b == "-") return false;
  const std::optional<FileIdentity> first = FileIdentity::ofPath(a), second = FileIdentity::ofPath(b);
  if (first && second) return *first == *second;
  // With just one name reached they count as two files; spelling decides only when neither is, so
  // out.wav and ./out.wav match before either exists.
  if (first || second) return false;
  std::error_code error;
  return fs::absolute(a, error).lexically_normal() == fs::absolute(b, error).lexically_normal();
}

}  // namespace velto::render
