/*
 * Interleaves separate left and right blocks into stereo frames, measures them and passes them to
 * a sink writing to a pending file or standard output. Callers send blocks through write(), then
 * call finish() so the sink completes its stream, and only then commit(). Peaks and clip counts
 * describe the samples before the sink encodes them.
 */
#include "OutputWriter.h"

#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cmath>

#include "BlockFormat.h"
#include "RenderError.h"

namespace velto::render {

OutputWriter::OutputWriter(const std::string& path, const OutputFormat& format, int audio_fd)
    : counts_clipping_(format.samples.has_value() && *format.samples != SampleFormat::kFloat32),
      on_stdout_(audio_fd >= 0) {
  int fd = audio_fd;
  if (path == "-" && isatty(audio_fd)) {
    throw RenderError("standard output is a terminal, not a place for audio (redirect it, or give -o FILE)");
  }
#if defined(_WIN32)
  if (on_stdout_) _setmode(audio_fd, _O_BINARY);  // audio, not text: no CR before each LF byte
#endif
  if (!on_stdout_) {
    file_ = openPendingFile(path);
    fd = file_->descriptor();
  }
  sink_ = openSink(fd, format, displayedOutput(path));
  interleaved_.resize(static_cast<size_t>(kOutputChannels * kFrames));
}

void OutputWriter::write(const float* left, const float* right, size_t frames) {
  if (interleaved_.size() < frames * kOutputChannels) interleaved_.resize(frames * kOutputChannels);
  for (size_t i = 0; i < frames; ++i) {
    const float l = left[i], r = right[i];
    interleaved_[2 * i] = l;
    interleaved_[2 * i + 1] = r;
    // A NaN compares false, so std::max keeps the old peak.
    peak_left_ = std::max(peak_left_, std::fabs(l));
    peak_right_ = std::max(peak_right_, std::fabs(r));
    // Exactly full scale is not clipping: l = 1.2, r = -1.0 adds one.
    if (counts_clipping_) clipped_ += (std::fabs(l) > 1.0f) + (std::fabs(r) > 1.0f);
  }
  sink_->write(interleaved_.data(), frames);
  frames_written_ += frames;
}

void OutputWriter::finish() { sink_->finish(); }

void OutputWriter::commit() {
  // Standard output has no pending file, so there is nothing to commit.
  if (file_) file_->commit();
}

}  // namespace velto::render
