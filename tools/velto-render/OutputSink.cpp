#include "OutputSink.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "BlockFormat.h"
#include "RenderError.h"
#include "WavHeader.h"

namespace velto::render {

namespace {

void writeAll(int fd, const unsigned char* bytes, size_t count, const std::string& name) {
  for (size_t done = 0; done < count;) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw RenderError(name + ": cannot be written: " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

// libsndfile writing forward only: each byte once, in order, to the
// descriptor. An encoder seeks back at the end to fill in what it learns
// last (FLAC's sample count and checksum, MP3's tag); on a pipe it cannot,
// and writing to a descriptor libsndfile would append those bytes to the
// stream, where decoders lose sync on them. What is written before the
// stream's end is dropped, leaving what a streaming encoder leaves.
class ForwardOnly {
 public:
  explicit ForwardOnly(int fd) : fd_(fd) {}

  SNDFILE* open(SF_INFO& info) {
    static SF_VIRTUAL_IO io{&length, &seek, &read, &write, &tell};
    return sf_open_virtual(&io, SFM_WRITE, &info, this);
  }

 private:
  static ForwardOnly& of(void* user) { return *static_cast<ForwardOnly*>(user); }
  static sf_count_t length(void* user) { return of(user).end_; }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    ForwardOnly& s = of(user);
    const sf_count_t base = whence == SEEK_CUR ? s.position_ : whence == SEEK_END ? s.end_ : 0;
    if (base + offset < 0 || base + offset > s.end_) return -1;
    return s.position_ = base + offset;
  }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return of(user).position_; }
  static sf_count_t write(const void* data, sf_count_t count, void* user) {
    ForwardOnly& s = of(user);
    const sf_count_t dropped = std::min(count, s.end_ - s.position_);
    const char* bytes = static_cast<const char*>(data) + dropped;
    for (sf_count_t left = count - dropped; left > 0;) {
      const ssize_t n = ::write(s.fd_, bytes, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return count - left;
      bytes += n;
      left -= n;
      s.end_ += n;
    }
    s.position_ += count;
    return count;
  }

  int fd_;
  sf_count_t end_ = 0;       // bytes sent
  sf_count_t position_ = 0;  // where libsndfile thinks it is
};

// One libsndfile stream, opened by the sink that owns it.
class Encoder {
 public:
  Encoder(SNDFILE* file, const std::string& name) : file_(file), name_(name) {
    if (file_ == nullptr) throw RenderError(name_ + ": cannot be written: " + sf_strerror(nullptr));
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  ~Encoder() {
    if (file_ != nullptr) sf_close(file_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void write(const float* interleaved, size_t frames) {
    const auto count = static_cast<sf_count_t>(frames);
    if (sf_writef_float(file_, interleaved, count) != count) {
      throw RenderError(name_ + ": cannot be written: " + sf_strerror(file_));
    }
  }
  void close() {
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result != 0) throw RenderError(name_ + ": cannot be written: " + sf_error_number(result));
  }

 private:
  SNDFILE* file_;
  std::string name_;
};

SF_INFO streamInfo(int format) {
  SF_INFO info{};
  info.samplerate = kRateInt;
  info.channels = kOutputChannels;
  info.format = format;
  return info;
}

SNDFILE* openOnDescriptor(int fd, int format) {
  SF_INFO info = streamInfo(format);
  return sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
}

// libsndfile's encoder on a file it may seek in.
class FileSink final : public OutputSink {
 public:
  FileSink(int fd, const OutputFormat& format, const std::string& name)
      : encoder_(openOnDescriptor(fd, sndfileFormat(format)), name) {}
  void write(const float* interleaved, size_t frames) override { encoder_.write(interleaved, frames); }
  void finish() override { encoder_.close(); }

 private:
  Encoder encoder_;
};

// An encoder on a pipe, its seeks back dropped.
class EncoderPipeSink final : public OutputSink {
 public:
  EncoderPipeSink(int fd, const OutputFormat& format, const std::string& name)
      : stream_(fd), encoder_(open(stream_, sndfileFormat(format)), name) {}
  void write(const float* interleaved, size_t frames) override { encoder_.write(interleaved, frames); }
  void finish() override { encoder_.close(); }

 private:
  static SNDFILE* open(ForwardOnly& stream, int format) {
    SF_INFO info = streamInfo(format);
    return stream.open(info);
  }
  ForwardOnly stream_;
  Encoder encoder_;
};

// WAV with the header written here (libsndfile's float header lacks the
// size field of the format's extension, which sox warns of) and the samples
// encoded by libsndfile as a raw stream behind it. On a file the header is
// written again at the end with the sizes; on a pipe it says "unknown".
class WavSink final : public OutputSink {
 public:
  WavSink(int fd, bool seekable, SampleFormat samples, const std::string& name)
      : fd_(fd), start_(seekable ? lseek(fd, 0, SEEK_CUR) : 0), seekable_(seekable), samples_(samples), name_(name),
        stream_(fd),
        encoder_(start(), name) {}

  void write(const float* interleaved, size_t frames) override {
    encoder_.write(interleaved, frames);
    frames_ += frames;
  }
  void finish() override {
    encoder_.close();
    if (!seekable_) return;
    const std::vector<unsigned char> header = wavHeader(samples_, frames_);
    if (header.size() != header_bytes_) throw RenderError(name_ + ": the header changed size");
    if (lseek(fd_, start_, SEEK_SET) != start_) throw RenderError(name_ + ": cannot be written: " + std::strerror(errno));
    writeAll(fd_, header.data(), header.size(), name_);
  }

 private:
  SNDFILE* start() {
    // A file's first header already has the layout of its last: a length
    // of 0 frames has the "fact" chunk the final one fills in.
    const std::vector<unsigned char> header =
        wavHeader(samples_, seekable_ ? std::optional<uint64_t>(0) : std::nullopt);
    header_bytes_ = header.size();
    writeAll(fd_, header.data(), header.size(), name_);
    SF_INFO info = streamInfo(SF_FORMAT_RAW | sndfileSubtype(samples_) | SF_ENDIAN_LITTLE);
    return stream_.open(info);
  }

  int fd_;
  off_t start_;  // where the header is: standard output may be a file written part-way
  bool seekable_;
  SampleFormat samples_;
  std::string name_;
  size_t header_bytes_ = 0;
  uint64_t frames_ = 0;
  ForwardOnly stream_;
  Encoder encoder_;
};

}  // namespace

std::unique_ptr<OutputSink> openSink(int fd, const OutputFormat& format, const std::string& name) {
  // A pipe or terminal: no going back to patch a header at the end.
  const bool seekable = lseek(fd, 0, SEEK_CUR) >= 0;
  if (format.type == OutputType::kWav) return std::make_unique<WavSink>(fd, seekable, *format.samples, name);
  if (seekable) return std::make_unique<FileSink>(fd, format, name);
  if (!streams(format.type)) {
    throw RenderError(name + ": " + typeName(format.type) +
                      " cannot be streamed (its header needs the length); use wav, flac or ogg");
  }
  return std::make_unique<EncoderPipeSink>(fd, format, name);
}

}  // namespace velto::render
