#pragma once

#include <string>

namespace velto::render {

// A file written under a temporary name in its final folder and renamed into
// place by commit(), so the final name never holds a half-written file.
// Without a commit the temporary file is removed, also when the process is
// stopped by SIGINT, SIGTERM or SIGHUP.
class PendingFile {
 public:
  // suffix is kept at the end of the temporary name (tools that pick a
  // format by extension need it). Throws RenderError if the folder is
  // missing or not writable, or the final path is a folder.
  PendingFile(const std::string& final_path, const std::string& suffix);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& tempPath() const { return temp_path_; }
  const std::string& finalPath() const { return final_path_; }
  // The open descriptor; whoever takes it closes it.
  int takeDescriptor();
  void commit();

 private:
  std::string final_path_;
  std::string temp_path_;
  int fd_ = -1;
  int slot_ = -1;
  bool committed_ = false;
};

}  // namespace velto::render
