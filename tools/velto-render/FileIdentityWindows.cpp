// FileIdentity on Windows: the volume's serial number and the file's index
// on it, from GetFileInformationByHandle (the CRT's stat leaves st_ino 0).
#include "FileIdentity.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>

#include <filesystem>
#include <system_error>

#include "WindowsText.h"

namespace velto::render {

namespace {

// Yields no identity for an invalid handle or a failed query, and leaves the handle open: closing
// it is up to the caller.
std::optional<FileIdentity> ofHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
  // halves 1 and 2 give 0x100000002.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> ofName(const std::string& path, DWORD flags) {
  // Access 0 asks for attributes only, sharing everything tolerates other openers, and backup
  // semantics lets a directory be opened too.
  const HANDLE handle = CreateFileW(wideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = ofHandle(handle);
  CloseHandle(handle);
  return identity;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::ofPath(const std::string& path) { return ofName(path, 0); }

std::optional<FileIdentity> FileIdentity::ofLink(const std::string& path) {
  // Opens a symlink itself instead of its target.
  return ofName(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<FileIdentity> FileIdentity::ofDescriptor(int fd) {
  // The descriptor still owns this handle, so it is not closed here.
  return ofHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

bool sameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (a == "-" || b == "-") return false;
  const std::optional<FileIdentity> first = FileIdentity::ofPath(a), second = FileIdentity::ofPath(b);
  if (first && second) return *first == *second;
  // Just one name could be identified, so they are taken as different.
  if (first || second) return false;
  std::error_code error;
  // With neither identified, only the text decides: "out.wav" and "x/../out.wav" match.
  return fs::absolute(fs::path(wideFromUtf8(a)), error).lexically_normal() ==
         fs::absolute(fs::path(wideFromUtf8(b)), error).lexically_normal();
}

}  // namespace velto::render
