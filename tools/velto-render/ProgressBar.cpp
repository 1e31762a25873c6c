#include "ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace velto::render {

namespace {

constexpr int kBarWidth = 40;  // characters

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, double total_seconds)
    : stream_(stream), enabled_(enabled), total_seconds_(total_seconds) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double fraction) {
  if (!enabled_) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const int percent = static_cast<int>(std::floor(fraction * 100.0));
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stream_, "\r[%s] %3d%%  %.1f / %.1f s", bar, percent, fraction * total_seconds_, total_seconds_);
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
