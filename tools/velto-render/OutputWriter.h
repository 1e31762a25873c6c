#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PendingFile.h"

typedef struct sf_private_tag SNDFILE;

namespace velto::render {

enum class SampleFormat { kFloat32, kPcm16, kPcm24 };

// The file types the output can take, named as on the command line.
enum class OutputType { kWav, kFlac, kOgg, kOpus, kAiff, kCaf, kMp3 };

struct OutputFormat {
  OutputType type = OutputType::kWav;
  std::optional<SampleFormat> samples;  // none for the lossy types
};

// The output's format from its file name and the --type and --format
// options: the type follows a known extension, --type overrides a missing or
// unknown one, and a type or sample format that contradicts the extension,
// or that this libsndfile cannot write, is a RenderError.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& type_option,
                                const std::string& samples_option);
// The types this libsndfile can write, by name ("wav", "flac", ...).
std::vector<std::string> writableTypeNames();
// How an output path appears in messages ("-": standard output).
std::string displayedOutput(const std::string& path);

// The stereo 48 kHz output being rendered, written block by block: to a
// pending file put in place by commit() (see PendingFile), or to standard
// output for "-". A pipe gets a WAV header that announces no length. Counts
// the samples that PCM cannot hold (they are clipped, not wrapped) and keeps
// the peak of each ear.
class OutputWriter {
 public:
  OutputWriter(const std::string& path, const OutputFormat& format);
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  void write(const float* left, const float* right, size_t frames);
  // Ends the stream; commit() then puts the file in place.
  void finish();
  void commit();

  // The audio goes to the same place as standard output, which then must
  // carry nothing else.
  bool carriesStandardOutput() const { return on_stdout_; }
  uint64_t clippedSamples() const { return clipped_; }
  bool countsClipping() const { return counts_clipping_; }
  float peakLeft() const { return peak_left_; }
  float peakRight() const { return peak_right_; }
  uint64_t framesWritten() const { return frames_written_; }

 private:
  std::string name_;  // for messages
  std::unique_ptr<PendingFile> file_;
  struct StreamSink;
  std::unique_ptr<StreamSink> sink_;  // a pipe written by a libsndfile encoder
  SNDFILE* sndfile_ = nullptr;
  bool counts_clipping_;
  bool on_stdout_ = false;
  std::vector<float> interleaved_;
  uint64_t clipped_ = 0;
  uint64_t frames_written_ = 0;
  float peak_left_ = 0.0f;
  float peak_right_ = 0.0f;
};

}  // namespace velto::render
