#pragma once

#include <cstdio>
#include <string>

namespace velto::render {

// A one-line progress bar on a stream, as wide as the terminal allows (so it
// never wraps), redrawn only when what it shows changes. Without a known
// total it shows the seconds rendered. Draws nothing unless enabled.
class ProgressBar {
 public:
  // total_seconds <= 0: unknown.
  ProgressBar(std::FILE* stream, bool enabled, double total_seconds);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(double rendered_seconds);
  // Clears the line, so what follows starts at its beginning.
  void finish();

  // The line drawn for a terminal of `columns` columns: never more than
  // columns - 1 characters, as a full last column wraps on some terminals.
  static std::string line(double rendered_seconds, double total_seconds, int columns);

 private:
  int columns() const;

  std::FILE* stream_;
  bool enabled_;
  bool drawn_ = false;
  double total_seconds_;
  long shown_step_ = -1;
};

}  // namespace velto::render
