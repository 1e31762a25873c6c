#pragma once

#include <memory>
#include <string>

namespace velto::render {

// A file being written that takes its final name only when complete.
//
// The final path decides the kind (openPendingFile): a regular file or a
// new name is written nameless (O_TMPFILE) in the final folder and linked
// into place by commit(), so no name holds a partial file even if the
// process is killed; where the file system cannot do that, under a hidden
// temporary name that is renamed, and removed if a signal ends the run (see
// SignalCleanup.h). A file replaced keeps its permissions. A symlink is
// followed: its target is replaced, the link stays. A character device or
// FIFO (/dev/null, /dev/stdout on a terminal or pipe), and the file standard
// output already writes, are written through in place. A folder, block
// device or socket is refused, as is a path that cannot be resolved safely.
class PendingFile {
 public:
  virtual ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& finalPath() const { return final_path_; }
  // The open descriptor, still owned by this file.
  int descriptor() const { return fd_; }
  // A duplicate of the descriptor; whoever takes it closes it.
  int takeDescriptor() const;
  // Puts the file in place under its final name (replacing what is there).
  // Throws RenderError, naming the path, if it cannot.
  virtual void commit() = 0;

 protected:
  PendingFile(std::string final_path, int fd) : final_path_(std::move(final_path)), fd_(fd) {}

 private:
  std::string final_path_;  // as given, for messages
  int fd_;
};

// Opens the pending file of the kind final_path calls for. Throws
// RenderError, naming the path, if it cannot be written.
std::unique_ptr<PendingFile> openPendingFile(const std::string& final_path);

}  // namespace velto::render
