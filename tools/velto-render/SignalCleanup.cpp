#include "SignalCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace velto::render {

namespace {

// Fixed storage, since a handler may not allocate. Slots are claimed and
// released from the main thread only.
char g_pending[RemovalOnSignal::kMaxNames][RemovalOnSignal::kMaxPathBytes];
std::atomic<bool> g_used[RemovalOnSignal::kMaxNames];
bool g_clear_line = false;  // standard error is a terminal: a progress bar may be showing
std::atomic<int> g_uncommitted{0};

// Signals whose default is to end the process; each removes pending names.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE};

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
    case SIGPIPE: return "SIGPIPE (the reader of a pipe went away)";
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
  for (int i = 0; i < RemovalOnSignal::kMaxNames; ++i) {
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

RemovalOnSignal::RemovalOnSignal(const std::string& path) {
  if (path.size() >= kMaxPathBytes) return;
  for (int i = 0; i < kMaxNames; ++i) {
    if (!g_used[i].load()) {
      std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
      g_used[i].store(true);
      slot_ = i;
      return;
    }
  }
}

RemovalOnSignal& RemovalOnSignal::operator=(RemovalOnSignal&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemovalOnSignal::release() {
  if (slot_ >= 0) g_used[slot_].store(false);
  slot_ = -1;
}

UncommittedOutput::UncommittedOutput() { ++g_uncommitted; }

void UncommittedOutput::release() {
  if (counted_) --g_uncommitted;
  counted_ = false;
}

}  // namespace velto::render
