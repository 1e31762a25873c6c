#include "AudioInput.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>

#include "RenderError.h"
#include "BlockFormat.h"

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
constexpr double kMaxInputSeconds = 4.0 * 3600.0;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

std::vector<float> resampleTo48k(const std::vector<float>& in, double rate, const std::string& path) {
  const size_t out_frames = static_cast<size_t>(std::ceil(in.size() * (kRateHz / rate)));
  std::vector<float> out(out_frames);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  size_t done = 0;
  const soxr_error_t error = soxr_oneshot(rate, kRateHz, 1, in.data(), in.size(), nullptr, out.data(),
                                          out.size(), &done, &io, &quality, nullptr);
  if (error != nullptr) throw RenderError(path + ": resampling failed: " + error);
  out.resize(done);
  return out;
}

}  // namespace

std::vector<float> readMonoAt48k(const std::string& path, const NoticeSink& notice) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw RenderError(path + ": no such file");
  if (std::filesystem::is_directory(path, error)) throw RenderError(path + ": is a folder, not an audio file");

  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) throw RenderError(path + ": cannot be read as audio: " + sf_strerror(nullptr));
  if (info.frames <= 0 || info.channels <= 0) throw RenderError(path + ": holds no audio");
  if (info.frames > static_cast<sf_count_t>(kMaxInputSeconds * info.samplerate)) {
    throw RenderError(path + ": longer than four hours");
  }

  const size_t frames = static_cast<size_t>(info.frames);
  const size_t channels = static_cast<size_t>(info.channels);
  std::vector<float> interleaved(frames * channels);
  const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), info.frames);
  if (got <= 0) throw RenderError(path + ": cannot be read as audio: " + sf_strerror(file.get()));

  std::vector<float> mono(static_cast<size_t>(got));
  if (channels == 1) {
    std::copy_n(interleaved.begin(), mono.size(), mono.begin());
  } else {
    notice(path + ": " + std::to_string(channels) + " channels mixed down to mono");
    for (size_t i = 0; i < mono.size(); ++i) {
      double sum = 0.0;
      for (size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
      mono[i] = static_cast<float>(sum / static_cast<double>(channels));
    }
  }
  if (info.samplerate != kSampleRate) {
    notice(path + ": resampled from " + std::to_string(info.samplerate) + " Hz to " +
           std::to_string(kSampleRate) + " Hz");
    mono = resampleTo48k(mono, info.samplerate, path);
  }
  return mono;
}

std::vector<float> makeTestSignal(TestSignal signal, double duration_s) {
  const size_t frames = static_cast<size_t>(std::llround(duration_s * kRateHz));
  std::vector<float> out(frames, 0.0f);
  switch (signal) {
    case TestSignal::kNoise: {
      std::mt19937 generator(kNoiseSeed);
      std::uniform_real_distribution<float> uniform(-kNoiseAmplitude, kNoiseAmplitude);
      for (float& s : out) s = uniform(generator);
      break;
    }
    case TestSignal::kSweep: {
      // Exponential sweep: the phase of f0 * (k^t - 1) / ln k over the duration.
      const double k = std::pow(kSweepEndHz / kSweepStartHz, 1.0 / duration_s);
      const double scale = 2.0 * kPi * kSweepStartHz / std::log(k);
      for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        out[i] = kSweepAmplitude * static_cast<float>(std::sin(scale * (std::pow(k, t) - 1.0)));
      }
      break;
    }
    case TestSignal::kClicks: {
      const size_t period = static_cast<size_t>(kClickPeriodS * kRateHz);
      for (size_t i = 0; i < frames; i += period) out[i] = kClickAmplitude;
      break;
    }
    case TestSignal::kNone:
      break;
  }
  return out;
}

}  // namespace velto::render
