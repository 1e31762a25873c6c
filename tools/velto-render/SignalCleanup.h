#pragma once

#include <string>

namespace velto::render {

// What a signal that ends the run must undo, kept where a signal handler
// can reach it without allocating: the temporary names to remove, and how
// many outputs are not yet in place (for its last message).

// Installs the handlers that remove those names and say why the run
// stopped. SIGPIPE is one of them: a reader of standard output that goes
// away ends the run like an interrupt, not with a temporary left behind.
// Signals ignored when the process started (SIGHUP under nohup) stay
// ignored; SIGXFSZ is ignored so that a file-size limit surfaces as a write
// error with a message. Called by the first pending file; call it early to
// cover the whole run.
void installSignalHandlers();

// A name removed if a signal ends the run while this lives. Up to
// kMaxNames at once, each shorter than kMaxPathBytes; one beyond that is
// not covered (the run still works, an interrupt may leave it).
class RemovalOnSignal {
 public:
  static constexpr int kMaxNames = 8;
  static constexpr size_t kMaxPathBytes = 4096;

  RemovalOnSignal() = default;
  explicit RemovalOnSignal(const std::string& path);
  ~RemovalOnSignal() { release(); }
  RemovalOnSignal(RemovalOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemovalOnSignal& operator=(RemovalOnSignal&& other) noexcept;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

  // The name is no longer the handler's to remove (put in place, or gone).
  void release();

 private:
  int slot_ = -1;
};

// An output that a signal would keep from appearing, counted while this
// lives and until release().
class UncommittedOutput {
 public:
  UncommittedOutput();
  ~UncommittedOutput() { release(); }
  UncommittedOutput(const UncommittedOutput&) = delete;
  UncommittedOutput& operator=(const UncommittedOutput&) = delete;
  void release();

 private:
  bool counted_ = true;
};

}  // namespace velto::render
