#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OutputFormat.h"
#include "OutputSink.h"
#include "PendingFile.h"

namespace velto::render {

// The stereo 48 kHz output being rendered, written block by block: to a
// pending file put in place by commit() (see PendingFile), or to standard
// output's own descriptor (see AudioOnStandardOutput.h) where the path
// leads there, through the sink its format and descriptor call for (see
// OutputSink). Counts the samples that PCM cannot hold (they are clipped,
// not wrapped) and keeps the peak of each ear.
class OutputWriter {
 public:
  // audio_fd: the original standard output, still the caller's, when path
  // leads there; else -1.
  OutputWriter(const std::string& path, const OutputFormat& format, int audio_fd);

  void write(const float* left, const float* right, size_t frames);
  // Ends the stream; commit() then puts the file in place.
  void finish();
  void commit();

  // The audio goes to the same place as standard output did, which then
  // must carry nothing else.
  bool carriesStandardOutput() const { return on_stdout_; }
  uint64_t clippedSamples() const { return clipped_; }
  bool countsClipping() const { return counts_clipping_; }
  float peakLeft() const { return peak_left_; }
  float peakRight() const { return peak_right_; }
  uint64_t framesWritten() const { return frames_written_; }

 private:
  std::unique_ptr<PendingFile> file_;  // none for standard output
  std::unique_ptr<OutputSink> sink_;
  bool counts_clipping_;
  bool on_stdout_ = false;
  std::vector<float> interleaved_;
  uint64_t clipped_ = 0;
  uint64_t frames_written_ = 0;
  float peak_left_ = 0.0f;
  float peak_right_ = 0.0f;
};

}  // namespace velto::render
