#include "AudioInput.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "BlockFormat.h"
#include "Paths.h"
#include "RenderError.h"
#include "WavHeader.h"

namespace velto::render {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNoiseAmplitude = 0.3f;   // uniform, about -15 dBFS rms
constexpr double kSweepStartHz = 20.0;
constexpr double kSweepEndHz = 20000.0;
constexpr float kSweepAmplitude = 0.3f;
constexpr double kClickPeriodS = 0.25;
constexpr float kClickAmplitude = 0.9f;
constexpr uint32_t kNoiseSeed = 0x5eed;

// Half the lowest telephone rate (8 kHz), and an upsampling ratio of 12 at
// most. Below it a file holds nothing under 2 kHz, and its header is far
// more likely damaged than true: at 1 Hz a 14 KB file renders an hour, and
// libsoxr's converter stops short of the frames due (2.45e9 of 127e9).
constexpr int kMinRateHz = 4000;

// Interleaved samples decoded per read: 64 KiB of floats whatever the
// channel count (libsndfile allows 1024 channels), so a file costs about
// 200 KiB of buffers however long it is.
constexpr size_t kChunkSamples = 16384;

// A WAV data size of 0, 0xFFFFFFFF or 0x7FFFF000 (sox's, and ours) is how
// streaming writers say "length unknown"; any other size the file cannot
// hold means the file was cut short.
constexpr uint64_t kUnknownLengthMarkers[] = {0, 0xFFFFFFFFu, kWavUnknownLength};

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
struct SoxrDeleter {
  void operator()(soxr_t s) const { soxr_delete(s); }
};

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// What a WAV header's data size says, from libsndfile's log: "data :
// <claimed>", and when the file holds less (libsndfile then shortens it
// quietly) " (should be <held>)"; held stays 0 when the header told the
// truth. Nothing when there is no size or it is a streaming writer's
// "length unknown".
struct DataSizes {
  unsigned long long claimed = 0, held = 0;
};
std::optional<DataSizes> dataSizesFromLog(SNDFILE* file) {
  char log[8192] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const char* line = std::strstr(log, "\ndata : ");
  DataSizes sizes;
  if (line == nullptr || std::sscanf(line, "\ndata : %llu (should be %llu)", &sizes.claimed, &sizes.held) < 1)
    return std::nullopt;
  for (uint64_t marker : kUnknownLengthMarkers) {
    if (sizes.claimed == marker) return std::nullopt;
  }
  return sizes;
}

// The types a user most likely holds, of those libsndfile reads here, and
// how many more it reads: "WAV, FLAC, ..., CAF and 20 more of libsndfile's
// types".
std::string readTypesText() {
  static constexpr std::pair<int, const char*> kCommon[] = {
      {SF_FORMAT_WAV, "WAV"}, {SF_FORMAT_FLAC, "FLAC"}, {SF_FORMAT_OGG, "Ogg Vorbis and Opus"},
      {SF_FORMAT_MPEG, "MP3"}, {SF_FORMAT_AIFF, "AIFF"}, {SF_FORMAT_CAF, "CAF"}};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  std::vector<int> majors;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO major{};
    major.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major) == 0) majors.push_back(major.format);
  }
  std::string text;
  size_t named = 0;
  for (const auto& [format, name] : kCommon) {
    if (std::find(majors.begin(), majors.end(), format) == majors.end()) continue;
    text += (text.empty() ? "" : ", ") + std::string(name);
    ++named;
  }
  return text + " and " + std::to_string(majors.size() - named) + " more of libsndfile's types";
}

// How to make a file libsndfile reads of one it does not: ffmpeg decodes
// nearly anything, and 32-bit float keeps what it decodes as it is. The
// names are the file's own where a shell takes them as they are.
std::string conversionHint(const std::string& path) {
  const bool plain = !path.empty() && path[0] != '-' &&
                     std::all_of(path.begin(), path.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("._/+-,", c) != nullptr;
                     });
  if (path == "-") return "ffmpeg -i IN -f wav -c:a pcm_f32le - | velto-render - ...";
  if (!plain) return "ffmpeg -i IN -c:a pcm_f32le OUT.wav";
  std::filesystem::path wav = std::filesystem::path(path).replace_extension(".wav");
  if (wav == path) wav.replace_filename(wav.stem().string() + "-converted.wav");  // not onto itself
  return "ffmpeg -i " + path + " -c:a pcm_f32le " + wav.string();
}

constexpr char kFlacMagic[] = "fLaC";

#if !defined(_WIN32)
// Whether a pipe's next bytes are magic, read without taking them: tee
// copies what the pipe holds into a pipe of our own. Anything but a pipe,
// or a stream shorter than magic, answers false.
bool pipeStartsWith(int fd, const char* magic) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  int copy[2];
  if (pipe2(copy, O_CLOEXEC) != 0) return false;
  const size_t wanted = std::strlen(magic);
  std::string seen;
  for (;;) {
    // Blocks until the writer has written something; 0 once it closed.
    const ssize_t n = tee(fd, copy[1], wanted, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    seen.resize(static_cast<size_t>(n));
    if (read(copy[0], seen.data(), seen.size()) != n || seen.size() >= wanted) break;
    // Fewer bytes than the magic so far: tee would show the same again
    // until the writer adds some, or closes the pipe.
    int waiting = 0;
    struct pollfd ended {fd, 0, 0};
    if (ioctl(fd, FIONREAD, &waiting) != 0 || (poll(&ended, 1, 0) == 1 && (ended.revents & POLLHUP) != 0 &&
                                               static_cast<size_t>(waiting) < wanted)) {
      break;
    }
    if (static_cast<size_t>(waiting) < wanted) usleep(1000);
  }
  close(copy[0]);
  close(copy[1]);
  return seen.size() >= wanted && seen.compare(0, wanted, magic) == 0;
}

// An unnamed file in $TMPDIR holding the rest of fd, read from its start;
// whoever takes it closes it. Nothing is left behind however the run ends
// (where there are no unnamed files, the name goes as soon as it is made).
int spoolToTemporaryFile(int fd, const std::string& name) {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
  int spool = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (spool < 0) {
    std::string pattern = folder + "/velto-render-input.XXXXXX";
    spool = mkostemp(pattern.data(), O_CLOEXEC);
    if (spool >= 0) unlink(pattern.c_str());
  }
  if (spool < 0) throw RenderError(name + ": cannot make a temporary file in " + folder + ": " + std::strerror(errno));
  const auto fail = [spool](const std::string& why) {
    const std::string text = why + std::strerror(errno);
    close(spool);
    throw RenderError(text);
  };
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(name + ": cannot be read: ");
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(spool, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail(name + ": cannot hold it in " + folder + ": ");
      done += put;
    }
  }
  lseek(spool, 0, SEEK_SET);
  return spool;
}

#endif

class FileStream final : public MonoStream {
 public:
  FileStream(const std::string& path, const NoticeSink& notice) : name_(displayName(path)), notice_(notice) {
    if (path == "-") {
      if (isatty(STDIN_FILENO)) throw RenderError("standard input is a terminal, not audio");
#if defined(_WIN32)
      // Windows: audio, not text; no peeking into a pipe for FLAC there.
      _setmode(STDIN_FILENO, _O_BINARY);
      file_.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE));
#else
      if (pipeStartsWith(STDIN_FILENO, kFlacMagic)) {
        notice_(name_ + ": FLAC is read whole into a temporary file first (its decoder needs to seek)");
        file_.reset(sf_open_fd(spoolToTemporaryFile(STDIN_FILENO, name_), SFM_READ, &info_, SF_TRUE));
      } else {
        file_.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE));
      }
#endif
    } else {
      std::error_code error;
      if (!std::filesystem::exists(pathOf(path), error)) throw RenderError(path + ": no such file");
      if (std::filesystem::is_directory(pathOf(path), error)) throw RenderError(path + ": is a folder, not an audio file");
      file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
    }
    if (!file_) {
      std::string why = sf_strerror(nullptr);
      if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) {
        if (!why.empty() && why.back() == '.') why.pop_back();
        why += "; velto-render reads " + readTypesText() + "; convert it first, e.g. " + conversionHint(path);
      }
      throw RenderError(name_ + ": cannot be read as audio: " + why);
    }
    if (info_.channels <= 0 || info_.samplerate <= 0 || (info_.seekable && info_.frames <= 0)) {
      throw RenderError(name_ + ": holds no audio");
    }
    if (info_.samplerate < kMinRateHz) {
      throw RenderError(name_ + ": " + std::to_string(info_.samplerate) + " Hz is below the lowest rate read, " +
                        std::to_string(kMinRateHz) + " Hz");
    }
    const size_t channels = static_cast<size_t>(info_.channels);
    chunk_frames_ = std::max<size_t>(1, kChunkSamples / channels);
    interleaved_.resize(chunk_frames_ * channels);
    mono_.resize(chunk_frames_);

    if (channels > 1) notice_(name_ + ": " + std::to_string(channels) + " channels mixed down to mono");
    if (info_.samplerate != kRateInt) {
      notice_(name_ + ": resampled from " + std::to_string(info_.samplerate) + " Hz to " +
              std::to_string(kRateInt) + " Hz");
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      soxr_error_t error = nullptr;
      resampler_.reset(soxr_create(info_.samplerate, kRateHz, 1, &error, &io, &quality, nullptr));
      if (error != nullptr) throw RenderError(name_ + ": cannot resample: " + error);
    }
    const std::optional<DataSizes> sizes = dataSizesFromLog(file_.get());
    if (info_.seekable) {
      if (sizes && sizes->held > 0) {
        const auto claimed = static_cast<int64_t>(static_cast<double>(sizes->claimed) /
                                                  static_cast<double>(sizes->held) * static_cast<double>(info_.frames));
        if (claimed > info_.frames) reportTruncation(claimed, info_.frames);
      }
      promised_frames_ = info_.frames;
    } else {
      // A pipe's header cannot be checked against the file's size: only
      // the end of the stream tells.
      promised_frames_ = sizes ? info_.frames : -1;
    }
  }

  size_t read(float* out, size_t frames) override {
    const size_t got = produce(out, frames);
    produced_ += static_cast<int64_t>(got);
    if (got < frames) checkLength();
    return got;
  }

  int64_t expectedFrames() const override {
    if (!info_.seekable) return -1;
    return static_cast<int64_t>(std::ceil(static_cast<double>(info_.frames) * kRateHz / info_.samplerate));
  }

 private:
  size_t produce(float* out, size_t frames) {
    size_t got = 0;
    while (got < frames) {
      if (mono_at_ == mono_end_ && !input_ended_) decodeChunk();
      const size_t waiting = mono_end_ - mono_at_;
      if (!resampler_) {
        if (waiting == 0) break;
        const size_t n = std::min(waiting, frames - got);
        std::copy_n(mono_.data() + mono_at_, n, out + got);
        mono_at_ += n;
        got += n;
        continue;
      }
      if (waiting == 0 && flushed_) break;
      size_t used = 0, made = 0;
      // No input left: a null input drains what the resampler still holds.
      const soxr_error_t error =
          soxr_process(resampler_.get(), waiting > 0 ? mono_.data() + mono_at_ : nullptr, waiting, &used,
                       out + got, frames - got, &made);
      if (error != nullptr) throw RenderError(name_ + ": resampling failed: " + error);
      mono_at_ += used;
      got += made;
      if (waiting == 0 && made == 0) flushed_ = true;
    }
    return got;
  }

  // Once the stream has ended: as many frames as the samples read make at
  // 48 kHz (libsoxr gives them rounded to the nearest), or the render would
  // be silently shorter than its input.
  void checkLength() {
    if (length_checked_) return;
    length_checked_ = true;
    const auto due = static_cast<int64_t>(
        std::llround(static_cast<double>(frames_read_) * kRateHz / static_cast<double>(info_.samplerate)));
    if (produced_ != due) {
      throw RenderError(name_ + ": resampling failed: it gave " + std::to_string(produced_) + " of the " +
                        std::to_string(due) + " frames due at " + std::to_string(kRateInt) + " Hz");
    }
  }

  // The next chunk of the file, mixed down to mono at the file's own rate.
  void decodeChunk() {
    mono_at_ = mono_end_ = 0;
    const sf_count_t got = sf_readf_float(file_.get(), interleaved_.data(), static_cast<sf_count_t>(chunk_frames_));
    if (got <= 0) {
      input_ended_ = true;
      if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        notice_(name_ + ": stopped reading after " + secondsText(framesRead() / info_.samplerate) + ": " +
                sf_strerror(file_.get()));
      } else if (frames_read_ < promised_frames_) {
        reportTruncation(promised_frames_, frames_read_);
      }
      return;
    }
    frames_read_ += got;
    const size_t frames = static_cast<size_t>(got), channels = static_cast<size_t>(info_.channels);
    if (channels == 1) {
      std::copy_n(interleaved_.data(), frames, mono_.data());
    } else {
      for (size_t i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (size_t c = 0; c < channels; ++c) sum += interleaved_[i * channels + c];
        mono_[i] = static_cast<float>(sum / static_cast<double>(channels));
      }
    }
    mono_end_ = frames;
  }

  double framesRead() const { return static_cast<double>(frames_read_); }

  void reportTruncation(int64_t claimed, int64_t held) {
    notice_(name_ + ": truncated: its header promises " +
            secondsText(static_cast<double>(claimed) / info_.samplerate) + ", the file holds " +
            secondsText(static_cast<double>(held) / info_.samplerate));
  }

  std::string name_;
  NoticeSink notice_;
  SF_INFO info_{};
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter> resampler_;
  size_t chunk_frames_ = 0;
  std::vector<float> interleaved_;
  std::vector<float> mono_;  // one chunk at the file's rate
  size_t mono_at_ = 0, mono_end_ = 0;
  int64_t frames_read_ = 0;   // at the file's rate
  int64_t produced_ = 0;      // at 48 kHz
  bool length_checked_ = false;
  int64_t promised_frames_ = -1;  // what the header says the file holds; -1: it does not say
  bool input_ended_ = false;
  bool flushed_ = false;
};

class SignalStream final : public MonoStream {
 public:
  SignalStream(TestSignal signal, double duration_s)
      : signal_(signal),
        frames_(std::llround(duration_s * kRateHz)),
        generator_(kNoiseSeed),
        uniform_(-kNoiseAmplitude, kNoiseAmplitude),
        sweep_rate_(std::pow(kSweepEndHz / kSweepStartHz, 1.0 / duration_s)),
        sweep_scale_(2.0 * kPi * kSweepStartHz / std::log(sweep_rate_)),
        click_period_(static_cast<int64_t>(kClickPeriodS * kRateHz)) {}

  size_t read(float* out, size_t frames) override {
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(frames_ - at_, 0, static_cast<int64_t>(frames)));
    for (size_t i = 0; i < n; ++i, ++at_) out[i] = sample(at_);
    return n;
  }
  int64_t expectedFrames() const override { return frames_; }

 private:
  float sample(int64_t i) {
    switch (signal_) {
      case TestSignal::kNoise:
        return uniform_(generator_);
      case TestSignal::kSweep: {
        // Exponential sweep: the phase of f0 * (k^t - 1) / ln k over the duration.
        const double t = static_cast<double>(i) / kRateHz;
        return kSweepAmplitude * static_cast<float>(std::sin(sweep_scale_ * (std::pow(sweep_rate_, t) - 1.0)));
      }
      case TestSignal::kClicks:
        return i % click_period_ == 0 ? kClickAmplitude : 0.0f;
      case TestSignal::kNone:
        break;
    }
    return 0.0f;
  }

  TestSignal signal_;
  int64_t frames_;
  int64_t at_ = 0;
  std::mt19937 generator_;
  std::uniform_real_distribution<float> uniform_;
  double sweep_rate_;   // k
  double sweep_scale_;  // 2 pi f0 / ln k
  int64_t click_period_;
};

}  // namespace

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::unique_ptr<MonoStream> openAudioFile(const std::string& path, const NoticeSink& notice) {
  return std::make_unique<FileStream>(path, notice);
}

std::unique_ptr<MonoStream> makeTestSignal(TestSignal signal, double duration_s) {
  return std::make_unique<SignalStream>(signal, duration_s);
}

}  // namespace velto::render
