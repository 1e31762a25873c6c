#pragma once

#include <cstdio>

namespace velto::render {

// A one-line progress bar on a stream, redrawn only when the shown
// percentage changes. Draws nothing unless enabled.
class ProgressBar {
 public:
  ProgressBar(std::FILE* stream, bool enabled, double total_seconds);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(double fraction);
  // Clears the line, so what follows starts at its beginning.
  void finish();

 private:
  std::FILE* stream_;
  bool enabled_;
  bool drawn_ = false;
  double total_seconds_;
  int shown_percent_ = -1;
};

}  // namespace velto::render
