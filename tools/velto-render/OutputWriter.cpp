#include "OutputWriter.h"

#include <sndfile.h>

#include <cmath>

#include "RenderError.h"
#include "velto/spatial_audio_extension.h"

namespace velto::render {

namespace {

constexpr int kChannels = 2;

int sndfileFormat(SampleFormat format) {
  switch (format) {
    case SampleFormat::kPcm16: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SampleFormat::kPcm24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case SampleFormat::kFloat32: break;
  }
  return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

}  // namespace

OutputWriter::OutputWriter(const std::string& path, SampleFormat format)
    : file_(path, ".wav"), counts_clipping_(format != SampleFormat::kFloat32) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = kChannels;
  info.format = sndfileFormat(format);
  sndfile_ = sf_open_fd(file_.takeDescriptor(), SFM_WRITE, &info, SF_TRUE);
  if (sndfile_ == nullptr) throw RenderError(path + ": cannot be written: " + sf_strerror(nullptr));
  // Saturate what PCM cannot hold instead of letting it wrap round.
  sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  interleaved_.resize(static_cast<size_t>(kChannels) * static_cast<size_t>(kBlockFrames));
}

OutputWriter::~OutputWriter() {
  if (sndfile_ != nullptr) sf_close(sndfile_);
}

void OutputWriter::write(const float* left, const float* right, size_t frames) {
  if (interleaved_.size() < frames * kChannels) interleaved_.resize(frames * kChannels);
  for (size_t i = 0; i < frames; ++i) {
    const float l = left[i], r = right[i];
    interleaved_[2 * i] = l;
    interleaved_[2 * i + 1] = r;
    peak_left_ = std::max(peak_left_, std::fabs(l));
    peak_right_ = std::max(peak_right_, std::fabs(r));
    if (counts_clipping_) clipped_ += (std::fabs(l) > 1.0f) + (std::fabs(r) > 1.0f);
  }
  const sf_count_t count = static_cast<sf_count_t>(frames);
  if (sf_writef_float(sndfile_, interleaved_.data(), count) != count) {
    throw RenderError(file_.finalPath() + ": cannot be written: " + sf_strerror(sndfile_));
  }
  frames_written_ += frames;
}

void OutputWriter::finish() {
  const int result = sf_close(sndfile_);
  sndfile_ = nullptr;
  if (result != 0) throw RenderError(file_.finalPath() + ": cannot be written: " + sf_error_number(result));
}

}  // namespace velto::render
