#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "OutputFormat.h"

namespace velto::render {

// Where the encoded output goes: interleaved stereo frames in, bytes out to
// one descriptor, which stays the caller's. Samples PCM cannot hold are
// saturated, not wrapped.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Throws RenderError naming the output when the bytes cannot go out.
  virtual void write(const float* interleaved, size_t frames) = 0;
  // Ends the stream (an encoder's last bytes, a file's header).
  virtual void finish() = 0;
};

// The sink for format on fd: WAV of our own header (sizes filled in at the
// end on a file, "unknown" on a pipe); another type through libsndfile's
// encoder on a file; or, on a pipe, through an encoder whose seeks back are
// dropped. name: for messages. Throws RenderError for a type that cannot be
// streamed to a pipe, or an encoder that does not start.
std::unique_ptr<OutputSink> openSink(int fd, const OutputFormat& format, const std::string& name);

}  // namespace velto::render
