#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PendingFile.h"

typedef struct sf_private_tag SNDFILE;

namespace velto::render {

enum class SampleFormat { kFloat32, kPcm16, kPcm24 };

// The stereo 48 kHz WAV being rendered: written block by block to a pending
// file and put in place by finish(). Counts the samples that PCM cannot hold
// (they are clipped, not wrapped) and keeps the peak of each ear.
class OutputWriter {
 public:
  OutputWriter(const std::string& path, SampleFormat format);
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void write(const float* left, const float* right, size_t frames);
  // Closes the file; commit() then renames it into place.
  void finish();
  void commit() { file_.commit(); }

  uint64_t clippedSamples() const { return clipped_; }
  float peakLeft() const { return peak_left_; }
  float peakRight() const { return peak_right_; }
  uint64_t framesWritten() const { return frames_written_; }

 private:
  PendingFile file_;
  SNDFILE* sndfile_ = nullptr;
  bool counts_clipping_;
  std::vector<float> interleaved_;
  uint64_t clipped_ = 0;
  uint64_t frames_written_ = 0;
  float peak_left_ = 0.0f;
  float peak_right_ = 0.0f;
};

}  // namespace velto::render
