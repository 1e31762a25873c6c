// PendingFile on Windows, which has no nameless files: a new file or a
// replacement is written under a hidden temporary name beside its place,
// opened to allow renaming while open, and moved over the final name by
// commit() in one step (MoveFileExW); the temporary name is removed if the
// run fails or is interrupted (SignalCleanup.h). A device (NUL, CON) and
// the file standard output already writes are written through in place; a
// folder is refused.
#include "PendingFile.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "FileIdentity.h"
#include "RenderError.h"
#include "SignalCleanup.h"
#include "WindowsText.h"

namespace velto::render {

namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 100;  // fresh names tried before giving up

[[noreturn]] void refuse(const std::string& path, const std::string& why) { throw RenderError(path + ": " + why); }

std::string systemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string why = length > 0 ? utf8FromWide(std::wstring(text, length)) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.'))
    why.pop_back();
  return why;
}

// A name in folder that nobody uses yet: ".<name>.XXXXXX".
fs::path freshName(const fs::path& folder, const fs::path& name) {
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(GetCurrentProcessId()));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring tag(6, L'x');
  for (wchar_t& c : tag) c = static_cast<wchar_t>(kLetters[random() % (sizeof kLetters - 1)]);
  return folder / (L"." + name.wstring() + L"." + tag);
}

// A CRT descriptor of handle, which then owns it.
int descriptorOf(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// A device or the file standard output writes: written in place.
class ThroughFile final : public PendingFile {
 public:
  ThroughFile(const std::string& final_path, int fd) : PendingFile(final_path, fd) {}
  void commit() override {}
};

// A file under a hidden name beside its place until commit() moves it there.
class NamedTempFile final : public PendingFile {
 public:
  NamedTempFile(const std::string& final_path, int fd, fs::path place, fs::path temp_path)
      : PendingFile(final_path, fd), place_(std::move(place)), temp_path_(std::move(temp_path)),
        removal_(utf8FromWide(temp_path_.wstring())) {}
  ~NamedTempFile() override {
    if (!committed_) DeleteFileW(temp_path_.c_str());
  }

  void commit() override {
    if (committed_) return;
    if (!MoveFileExW(temp_path_.c_str(), place_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      refuse(finalPath(), "cannot be written: " + systemText(GetLastError()));
    committed_ = true;
    removal_.release();
    uncommitted_.release();
  }

 private:
  fs::path place_;
  fs::path temp_path_;
  RemovalOnSignal removal_;
  UncommittedOutput uncommitted_;
  bool committed_ = false;
};

std::unique_ptr<PendingFile> openNamed(const std::string& final_path, const fs::path& place) {
  if (place.filename().empty()) refuse(final_path, "not a file name");
  const fs::path folder = place.parent_path().empty() ? fs::path(L".") : place.parent_path();
  std::error_code error;
  if (!fs::is_directory(folder, error)) refuse(final_path, "folder " + utf8FromWide(folder.wstring()) + " does not exist");
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path temp = freshName(folder, place.filename());
    // FILE_SHARE_DELETE: the open file may be renamed into place.
    const HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      const int fd = descriptorOf(handle);
      if (fd < 0) {
        DeleteFileW(temp.c_str());
        refuse(final_path, "cannot be written");
      }
      // The hidden attribute was for the temporary name only.
      SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      return std::make_unique<NamedTempFile>(final_path, fd, place, std::move(temp));
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
      refuse(final_path, "cannot write in " + utf8FromWide(folder.wstring()) + ": " + systemText(code));
  }
  refuse(final_path, "cannot find a free temporary name in " + utf8FromWide(folder.wstring()));
}

}  // namespace

PendingFile::~PendingFile() {
  if (fd_ >= 0) _close(fd_);
}

int PendingFile::takeDescriptor() const { return _dup(fd_); }

std::unique_ptr<PendingFile> openPendingFile(const std::string& final_path) {
  installSignalHandlers();
  const fs::path place(wideFromUtf8(final_path));
  if (final_path.empty() || place.filename().empty()) refuse(final_path, "not a file name");

  const DWORD attributes = GetFileAttributesW(place.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) refuse(final_path, "is a folder");
  // A device (NUL, CON) is written in place, as is the file standard output
  // already writes (-o out.wav > out.wav): replacing it would leave the
  // shell's handle on a file that is gone.
  const HANDLE probe = CreateFileW(place.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    CloseHandle(probe);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      const int fd = _wopen(place.c_str(), _O_WRONLY | _O_BINARY);
      if (fd < 0) refuse(final_path, "cannot be written");
      return std::make_unique<ThroughFile>(final_path, fd);
    }
    const std::optional<FileIdentity> identity = FileIdentity::ofPath(final_path);
    if (identity && identity == FileIdentity::ofDescriptor(_fileno(stdout))) {
      const int fd = _dup(_fileno(stdout));
      if (fd < 0) refuse(final_path, "cannot be written");
      return std::make_unique<ThroughFile>(final_path, fd);
    }
  }
  return openNamed(final_path, place);
}

}  // namespace velto::render
