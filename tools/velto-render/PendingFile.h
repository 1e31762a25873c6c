#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

namespace velto::render {

// A file being written that takes its final name only when complete.
//
// The final path decides how: a regular file or a new name is written
// nameless (O_TMPFILE) in the final folder and linked into place by
// commit(), so no name holds a partial file even if the process is killed;
// where the file system cannot do that, a hidden temporary name is used and
// renamed, and removed on SIGINT, SIGTERM, SIGHUP and the like. A file
// replaced keeps its permissions. A symlink is
// followed: its target is replaced, the link stays. A character device or
// FIFO (/dev/null, /dev/stdout on a terminal or pipe), and the file standard
// output already writes, are written through in place. A folder, block device or socket is refused, as is a path that
// cannot be resolved safely.
class PendingFile {
 public:
  // Nameless where possible. Throws RenderError, naming the path, if it
  // cannot be written.
  explicit PendingFile(const std::string& final_path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& finalPath() const { return final_path_; }
  // The open descriptor, still owned by this file.
  int descriptor() const { return fd_; }
  // A duplicate of the descriptor; whoever takes it closes it.
  int takeDescriptor();
  // Puts the file in place under its final name (replacing what is there).
  void commit();

 private:
  enum class Kind { kNameless, kNamed, kThrough };
  void openNamed();
  void keepMode();
  void abandon();  // closes, and removes what is not committed

  std::string final_path_;  // as given, for messages
  std::string place_;       // where the file goes: final_path_ with symlinks followed
  std::string temp_path_;   // a named pending file's hidden name (that kind only)
  Kind kind_ = Kind::kNamed;
  int fd_ = -1;
  int slot_ = -1;
  int keep_mode_ = -1;  // the permissions of the file being replaced, if any
  std::pair<uid_t, gid_t> keep_owner_{};
  bool committed_ = false;
};

// Installs the handlers that remove pending temporary names and say why the
// run stopped when a signal ends it. Signals ignored when the process
// started (SIGHUP under nohup) stay ignored; SIGXFSZ is ignored so that a
// file-size limit surfaces as a write error with a message. Called by the
// first PendingFile; call it early to cover the whole run.
void installSignalHandlers();

}  // namespace velto::render
