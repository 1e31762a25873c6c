#include "SignalCleanup.h"

#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
// No sigaction: the C runtime's signals (Ctrl-C, Ctrl-Break, SIGTERM) and
// the console's close, log-off and shut-down events.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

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
#if defined(_WIN32)
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE};
#endif

const char* signalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#if defined(_WIN32)
    case SIGBREAK: return "SIGBREAK (Ctrl-Break)";
#else
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGPIPE: return "SIGPIPE (the reader of a pipe went away)";
#endif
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

void removePending(const char* why) {
  for (int i = 0; i < RemovalOnSignal::kMaxNames; ++i) {
#if defined(_WIN32)
    // The names are UTF-8; Windows' narrow functions would take them in the ANSI code page.
    wchar_t wide[RemovalOnSignal::kMaxPathBytes];
    if (g_used[i].load() && MultiByteToWideChar(CP_UTF8, 0, g_pending[i], -1, wide, RemovalOnSignal::kMaxPathBytes) > 0)
      DeleteFileW(wide);
#else
    if (g_used[i].load()) unlink(g_pending[i]);
#endif
  }
  if (g_clear_line) writeAll("\r\033[K");
  writeAll("velto-render: interrupted by ");
  writeAll(why);
  // What went to a device or pipe has gone; a pending file never appears.
  writeAll(g_uncommitted.load() > 0 ? "; the output was not put in place\n" : "\n");
}

extern "C" void removePendingAndExit(int signal_number) {
  removePending(signalName(signal_number));
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

#if defined(_WIN32)
// Closing the console window, logging off or shutting down ends the
// process once this returns (FALSE: the next handler's turn, then the end).
BOOL WINAPI removePendingOnConsoleEvent(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    removePending("the console closing");
  return FALSE;
}
#endif

}  // namespace

void installSignalHandlers() {
  static const bool installed = [] {
    g_clear_line = isatty(STDERR_FILENO) != 0;
#if defined(_WIN32)
    for (int s : kEndingSignals) {
      // An ignored signal was ignored on purpose.
      if (signal(s, removePendingAndExit) == SIG_IGN) signal(s, SIG_IGN);
    }
    SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE);
#else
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
#endif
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
