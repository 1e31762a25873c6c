#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct soxr;

namespace velto::session {

// Two streaming resamplers around the engine's 48 kHz: the host's mono input
// to the engine's rate, and both ears back to the host's rate. They hand out
// their samples in bursts; whoever uses the pair buffers the output.
class ResamplerPair {
 public:
  // Frames per output call of each resampler.
  static constexpr int32_t kEngineChunkFrames = 1024;
  static constexpr int32_t kHostChunkFrames = 2048;  // an engine chunk's worth at 96 kHz

  // Below 44.1 kHz (the voice rates) libsoxr's default transform sizes hand
  // out the 48 kHz side in bursts of up to 177 ms at 8 kHz (8490 frames),
  // all of which the FIFO's lead must cover: 341 ms of delay at 8 kHz, 210
  // at 11.025 kHz. There the pair takes transforms of 256 points and a pass
  // band ending at 0.85 of the lower rate's Nyquist frequency (3.4 kHz at
  // 8 kHz, the telephone band's edge; 13.6 kHz at 32 kHz): bursts of 39 and
  // 26 ms, for about 0.4 us more per 10 ms. The audio rates keep libsoxr's
  // default response and transforms.
  static bool voiceRate(double host_rate_hz);

  // host_rate_hz: any rate other than 48 kHz that the resampler takes.
  // Throws std::runtime_error with the resampler's message, std::bad_alloc.
  explicit ResamplerPair(double host_rate_hz);
  ~ResamplerPair();
  ResamplerPair(const ResamplerPair&) = delete;
  ResamplerPair& operator=(const ResamplerPair&) = delete;

  // Resamples frames of host input to 48 kHz; each chunk made goes to
  // render(const float* in, float* left, float* right, int32_t n), which
  // writes both ears at 48 kHz, and from there through toHost to
  // sink(const float* left, const float* right, int32_t n).
  template <class Render, class Sink>
  void process(const float* in, int32_t frames, Render&& render, Sink&& sink);

  // Both ears, n frames at 48 kHz, to the host's rate; each chunk made goes
  // to sink.
  template <class Sink>
  void toHost(const float* left, const float* right, int32_t n, Sink&& sink);

  // Runs frames of host silence through the input resampler and what comes
  // out of it through the output resampler, each in one call with room for
  // all it makes, so that libsoxr's internal buffers grow once to hold more
  // than the chunked calls of process() ever reach (its stages would grow
  // them later, on the audio thread). Allocates; for construction only.
  struct Counts {
    int64_t fed_frames;   // host frames the input resampler took
    int64_t made_frames;  // host frames out of the output resampler
  };
  Counts growBuffers(int32_t frames);

 private:
  // One output call of a resampler: consumes up to n frames (how many in
  // *consumed), returns the frames made.
  int32_t stepToEngine(const float* in, int32_t n, int32_t* consumed);
  int32_t stepToHost(const float* left, const float* right, int32_t n, int32_t* consumed);

  double host_rate_hz_;
  soxr* to_engine_ = nullptr;
  soxr* to_host_ = nullptr;
  std::unique_ptr<float[]> engine_in_{new float[kEngineChunkFrames]()};
  std::unique_ptr<float[]> engine_left_{new float[kEngineChunkFrames]()};
  std::unique_ptr<float[]> engine_right_{new float[kEngineChunkFrames]()};
  std::unique_ptr<float[]> host_left_{new float[kHostChunkFrames]()};
  std::unique_ptr<float[]> host_right_{new float[kHostChunkFrames]()};
};

// A resampler is drained only when a call makes less than a whole chunk:
// a full chunk may have more behind it.
template <class Render, class Sink>
void ResamplerPair::process(const float* in, int32_t frames, Render&& render, Sink&& sink) {
  int32_t used = 0;
  for (;;) {
    int32_t consumed = 0;
    const int32_t made = stepToEngine(in + used, frames - used, &consumed);
    used += consumed;
    if (made > 0) {
      render(engine_in_.get(), engine_left_.get(), engine_right_.get(), made);
      toHost(engine_left_.get(), engine_right_.get(), made, sink);
    }
    if (used == frames && made < kEngineChunkFrames) break;
  }
}

template <class Sink>
void ResamplerPair::toHost(const float* left, const float* right, int32_t n, Sink&& sink) {
  int32_t used = 0;
  for (;;) {
    int32_t consumed = 0;
    const int32_t made = stepToHost(left + used, right + used, n - used, &consumed);
    used += consumed;
    sink(static_cast<const float*>(host_left_.get()), static_cast<const float*>(host_right_.get()), made);
    if (used == n && made < kHostChunkFrames) break;
  }
}

}  // namespace velto::session
