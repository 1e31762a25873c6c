#include "OutputWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "BlockFormat.h"
#include "Paths.h"
#include "RenderError.h"

namespace velto::render {

namespace {

constexpr int kChannels = 2;

struct TypeInfo {
  OutputType type;
  const char* name;
  std::vector<const char*> extensions;
  int major;                        // libsndfile container and, for lossy types, codec
  std::optional<SampleFormat> default_samples;
  std::vector<SampleFormat> samples;  // the sample formats the type holds; none: lossy
  bool streams;                     // libsndfile writes it to a pipe (no header to patch at the end)
};

const std::vector<TypeInfo>& types() {
  using S = SampleFormat;
  static const std::vector<TypeInfo> table = {
      {OutputType::kWav, "wav", {"wav"}, SF_FORMAT_WAV, S::kFloat32, {S::kFloat32, S::kPcm16, S::kPcm24}, true},
      {OutputType::kFlac, "flac", {"flac"}, SF_FORMAT_FLAC, S::kPcm24, {S::kPcm16, S::kPcm24}, true},
      {OutputType::kOgg, "ogg", {"ogg", "oga"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, std::nullopt, {}, true},
      {OutputType::kOpus, "opus", {"opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS, std::nullopt, {}, true},
      {OutputType::kAiff, "aiff", {"aiff", "aif"}, SF_FORMAT_AIFF, S::kFloat32, {S::kFloat32, S::kPcm16, S::kPcm24},
       false},
      {OutputType::kCaf, "caf", {"caf"}, SF_FORMAT_CAF, S::kFloat32, {S::kFloat32, S::kPcm16, S::kPcm24}, false},
      {OutputType::kMp3, "mp3", {"mp3"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, std::nullopt, {}, true},
  };
  return table;
}

const TypeInfo& info(OutputType type) {
  for (const TypeInfo& t : types()) {
    if (t.type == type) return t;
  }
  return types().front();
}

int subtype(SampleFormat samples) {
  switch (samples) {
    case SampleFormat::kPcm16: return SF_FORMAT_PCM_16;
    case SampleFormat::kPcm24: return SF_FORMAT_PCM_24;
    case SampleFormat::kFloat32: break;
  }
  return SF_FORMAT_FLOAT;
}

int sndfileFormat(const OutputFormat& format) {
  return info(format.type).major | (format.samples ? subtype(*format.samples) : 0);
}

bool writable(const OutputFormat& format) {
  SF_INFO probe{};
  probe.samplerate = kRateInt;
  probe.channels = kChannels;
  probe.format = sndfileFormat(format);
  return sf_format_check(&probe) != 0;
}

const char* samplesName(SampleFormat samples) {
  switch (samples) {
    case SampleFormat::kPcm16: return "pcm16";
    case SampleFormat::kPcm24: return "pcm24";
    case SampleFormat::kFloat32: break;
  }
  return "float";
}

// A WAV header for a stream whose length nobody knows yet: both sizes say
// 0xFFFFFFFF, which readers take as "until the end of the stream".
void writeStreamingWavHeader(int fd, SampleFormat samples, const std::string& name) {
  const uint16_t bits = samples == SampleFormat::kPcm16 ? 16 : samples == SampleFormat::kPcm24 ? 24 : 32;
  const uint16_t tag = samples == SampleFormat::kFloat32 ? 3 : 1;  // IEEE float, PCM
  const uint16_t align = static_cast<uint16_t>(kChannels * bits / 8);
  unsigned char header[46];
  size_t at = 0;
  auto put = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at++] = static_cast<unsigned char>(value >> (8 * i));
  };
  auto tagText = [&](const char* four) {
    std::memcpy(header + at, four, 4);
    at += 4;
  };
  tagText("RIFF");
  put(0xFFFFFFFFu, 4);
  tagText("WAVE");
  tagText("fmt ");
  put(18, 4);  // with the extension size field, as non-PCM formats require
  put(tag, 2);
  put(kChannels, 2);
  put(kRateInt, 4);
  put(static_cast<uint64_t>(kRateInt) * align, 4);
  put(align, 2);
  put(bits, 2);
  put(0, 2);
  tagText("data");
  put(0xFFFFFFFFu, 4);
  for (size_t done = 0; done < at;) {
    const ssize_t n = ::write(fd, header + done, at - done);
    if (n <= 0) throw RenderError(name + ": cannot be written: " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

bool sameFile(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// libsndfile's encoders seek back at the end to fill in what they learn
// last (FLAC's sample count and checksum, MP3's tag). On a pipe it cannot,
// and writing to a descriptor libsndfile would append those bytes to the
// stream, where decoders lose sync on them. Through this sink the stream is
// what a streaming encoder leaves: what is written before its end is dropped.
struct OutputWriter::StreamSink {
  int fd;
  sf_count_t end = 0;       // bytes sent down the pipe
  sf_count_t position = 0;  // where libsndfile thinks it is

  static StreamSink& of(void* user) { return *static_cast<StreamSink*>(user); }
  static sf_count_t length(void* user) { return of(user).end; }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    StreamSink& s = of(user);
    const sf_count_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.end : 0;
    if (base + offset < 0 || base + offset > s.end) return -1;
    return s.position = base + offset;
  }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return of(user).position; }
  static sf_count_t write(const void* data, sf_count_t count, void* user) {
    StreamSink& s = of(user);
    const sf_count_t dropped = std::min(count, s.end - s.position);
    const char* bytes = static_cast<const char*>(data) + dropped;
    for (sf_count_t left = count - dropped; left > 0;) {
      const ssize_t n = ::write(s.fd, bytes, static_cast<size_t>(left));
      if (n <= 0) return count - left;
      bytes += n;
      left -= n;
      s.end += n;
    }
    s.position += count;
    return count;
  }
};

namespace {

const char* typeName(OutputType type) { return info(type).name; }

}  // namespace

std::vector<std::string> writableTypeNames() {
  std::vector<std::string> names;
  for (const TypeInfo& t : types()) {
    if (writable(OutputFormat{t.type, t.default_samples})) names.push_back(t.name);
  }
  return names;
}

OutputFormat chooseOutputFormat(const std::string& path, const std::string& type_option,
                                const std::string& samples_option) {
  const std::string name = displayedOutput(path);
  const std::string extension = path == "-" ? std::string() : lowercaseExtension(path);
  const TypeInfo* by_extension = nullptr;
  for (const TypeInfo& t : types()) {
    for (const char* e : t.extensions) {
      if (extension == std::string(".") + e) by_extension = &t;
    }
  }
  const TypeInfo* by_option = nullptr;
  for (const TypeInfo& t : types()) {
    if (type_option == t.name) by_option = &t;
  }
  if (by_extension != nullptr && by_option != nullptr && by_extension != by_option) {
    throw RenderError(name + ": the name says " + by_extension->name + " but --type says " + by_option->name);
  }
  const TypeInfo* chosen = by_option != nullptr ? by_option : by_extension;
  if (chosen == nullptr) {
    // No extension (standard output, /dev/null): WAV, as most players expect.
    if (!extension.empty()) {
      throw RenderError(name + ": unknown file type \"" + extension + "\" (give --type, or name it .wav, .flac, ...)");
    }
    chosen = &info(OutputType::kWav);
  }

  OutputFormat format{chosen->type, chosen->default_samples};
  if (!samples_option.empty()) {
    if (chosen->samples.empty()) {
      throw RenderError(std::string("--format ") + samples_option + ": " + chosen->name +
                        " is a lossy format and has no sample format to choose");
    }
    bool held = false;
    for (SampleFormat s : chosen->samples) {
      if (samples_option == samplesName(s)) {
        format.samples = s;
        held = true;
      }
    }
    if (!held) {
      throw RenderError(std::string("--format ") + samples_option + ": " + chosen->name + " cannot hold it");
    }
  }
  if (!writable(format)) {
    throw RenderError(name + ": this libsndfile cannot write " + chosen->name +
                      (format.samples ? std::string(" ") + samplesName(*format.samples) : std::string()));
  }
  return format;
}

std::string displayedOutput(const std::string& path) { return path == "-" ? "standard output" : path; }

OutputWriter::OutputWriter(const std::string& path, const OutputFormat& format)
    : name_(displayedOutput(path)),
      counts_clipping_(format.samples.has_value() && *format.samples != SampleFormat::kFloat32) {
  int fd = STDOUT_FILENO;
  if (path == "-" && isatty(STDOUT_FILENO)) {
    throw RenderError("standard output is a terminal, not a place for audio (redirect it, or give -o FILE)");
  }
  if (path != "-") {
    file_ = std::make_unique<PendingFile>(path);
    fd = file_->descriptor();
  }
  on_stdout_ = sameFile(fd, STDOUT_FILENO);

  SF_INFO sf{};
  sf.samplerate = kRateInt;
  sf.channels = kChannels;
  sf.format = sndfileFormat(format);
  if (lseek(fd, 0, SEEK_CUR) < 0) {
    // A pipe or terminal: no going back to patch the header at the end.
    if (!info(format.type).streams) {
      throw RenderError(name_ + ": " + typeName(format.type) +
                        " cannot be streamed (its header needs the length); use wav, flac or ogg");
    }
    if (format.type == OutputType::kWav) {
      writeStreamingWavHeader(fd, *format.samples, name_);
      sf.format = SF_FORMAT_RAW | subtype(*format.samples) | SF_ENDIAN_LITTLE;
    } else {
      sink_ = std::make_unique<StreamSink>(StreamSink{fd});
    }
  }
  if (sink_) {
    static SF_VIRTUAL_IO io{&StreamSink::length, &StreamSink::seek, &StreamSink::read, &StreamSink::write,
                            &StreamSink::tell};
    sndfile_ = sf_open_virtual(&io, SFM_WRITE, &sf, sink_.get());
  } else {
    sndfile_ = sf_open_fd(fd, SFM_WRITE, &sf, SF_FALSE);
  }
  if (sndfile_ == nullptr) throw RenderError(name_ + ": cannot be written: " + sf_strerror(nullptr));
  // Saturate what PCM cannot hold instead of letting it wrap round.
  sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  interleaved_.resize(static_cast<size_t>(kChannels) * static_cast<size_t>(kFrames));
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
    throw RenderError(name_ + ": cannot be written: " + sf_strerror(sndfile_));
  }
  frames_written_ += frames;
}

void OutputWriter::finish() {
  const int result = sf_close(sndfile_);
  sndfile_ = nullptr;
  if (result != 0) throw RenderError(name_ + ": cannot be written: " + sf_error_number(result));
}

void OutputWriter::commit() {
  if (file_) file_->commit();
}

}  // namespace velto::render
