#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Scene.h"

namespace velto::render {

using NoticeSink = std::function<void(const std::string&)>;

// A mono stream of 48 kHz samples, read front to back in pieces, so that
// what it holds in memory does not grow with its length.
class MonoStream {
 public:
  virtual ~MonoStream() = default;
  // Up to frames samples into out; fewer only where the stream ends.
  virtual size_t read(float* out, size_t frames) = 0;
  // Samples the stream should hold, for progress; -1 when unknown (a pipe).
  virtual int64_t expectedFrames() const = 0;
};

// An audio file ("-": standard input) as a mono 48 kHz stream, decoded block
// by block. Several channels are mixed down (their mean), another rate is
// converted with libsoxr's streaming resampler at high quality; either, and
// a file shorter than its header says, is reported through notice. Throws
// RenderError when the file is missing, unreadable or empty.
std::unique_ptr<MonoStream> openAudioFile(const std::string& path, const NoticeSink& notice);

// Built-in test signals at 48 kHz, the same on every run.
std::unique_ptr<MonoStream> makeTestSignal(TestSignal signal, double duration_s);

// How a path names standard input in messages.
std::string displayName(const std::string& path);

}  // namespace velto::render
