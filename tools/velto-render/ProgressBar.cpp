/*
 * Keeps one terminal line showing how far a render has come. update() turns the seconds rendered
 * into a step, and only a new step makes it measure the terminal, have line() compose the text and
 * write it over the old one. finish() wipes the line and also runs from the destructor, so the
 * stream must stay open as long as the bar exists.
 */
#include "ProgressBar.h"

#include <unistd.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velto::render {

namespace {

constexpr int kMaxBarWidth = 40;  // characters of '#' and '.'
constexpr int kMinBarWidth = 8;   // narrower than this, only the figures show
constexpr int kFallbackColumns = 80;

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, double total_seconds)
    : stream_(stream), enabled_(enabled), total_seconds_(total_seconds) {}

ProgressBar::~ProgressBar() { finish(); }

int ProgressBar::columns() const {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO console{};
  // The window edges are inclusive, hence the + 1.
  if (GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(_get_osfhandle(fileno(stream_))), &console) &&
      console.srWindow.Right >= console.srWindow.Left)
    return console.srWindow.Right - console.srWindow.Left + 1;
#else
  winsize size{};
  if (ioctl(fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  // Reached when the stream has no terminal size to report, as when it goes to a file.
  if (const char* env = std::getenv("COLUMNS"); env != nullptr && std::atoi(env) > 0) return std::atoi(env);
  return kFallbackColumns;
}

std::string ProgressBar::line(double rendered_seconds, double total_seconds, int columns) {
  char figures[64];
  const int room = std::max(columns - 1, 0);
  std::string text;
  if (total_seconds <= 0.0) {
    std::snprintf(figures, sizeof figures, "%.1f s rendered", rendered_seconds);
    text = figures;
  } else {
    const double fraction = std::clamp(rendered_seconds / total_seconds, 0.0, 1.0);
    std::snprintf(figures, sizeof figures, " %3d%%  %.1f / %.1f s", static_cast<int>(std::floor(fraction * 100.0)),
                  fraction * total_seconds, total_seconds);
    // The 2 is for the brackets. At 80 columns, 50 of 200 s gives 21 characters of figures and 56
    // left over, capped to 40, of which 10 are '#'. At 30 columns only 6 are left, so the bar is
    // dropped.
    const int width = std::min(kMaxBarWidth, room - 2 - static_cast<int>(std::strlen(figures)));
    if (width >= kMinBarWidth) {
      const int filled = static_cast<int>(std::lround(fraction * width));
      text = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
             "]" + figures;
    } else {
      // Skips the space that separates the figures from the bar.
      text = figures + 1;
    }
  }
  if (static_cast<int>(text.size()) > room) text.resize(static_cast<size_t>(room));
  return text;
}

void ProgressBar::update(double rendered_seconds) {
  if (!enabled_) return;
  // Redrawn once per percent, or per second rendered when the total is unknown.
  const long step = total_seconds_ > 0.0
                        ? static_cast<long>(std::floor(std::clamp(rendered_seconds / total_seconds_, 0.0, 1.0) * 100.0))
                        : static_cast<long>(rendered_seconds);
  // shown_step_ starts at -1, so the first update draws even at 0 s.
  if (step == shown_step_) return;
  shown_step_ = step;
  std::fprintf(stream_, "\r%s\033[K", line(rendered_seconds, total_seconds_, columns()).c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fprintf(stream_, "\r\033[K");
  std::fflush(stream_);
  drawn_ = false;
}

}  // namespace velto::render
