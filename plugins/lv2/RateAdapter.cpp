#include "RateAdapter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "BlockAdapter.h"

namespace velto::lv2 {

namespace {

constexpr int32_t kEngineChunkFrames = 1024;  // per output call of the input resampler
constexpr int32_t kHostChunkFrames = 2048;    // per output call of the output resampler, up to 96 kHz
// One second of silence, a whole number of the resamplers' periods at both
// rates (147 frames at 44.1 kHz, 2 at 96 kHz), run one frame at a time.
constexpr double kWarmUpSeconds = 1.0;
// The pair's shortfall does not repeat exactly with the rates' period (the
// resamplers' own block sizes drift against it): over a second the measured
// lead was seen to fall up to 41 frames short later on at 44.1 kHz, so the
// FIFO starts with this much more (2.9 ms at 44.1 kHz).
constexpr int64_t kLeadMarginFrames = 128;

soxr* makeResampler(double from_hz, double to_hz, unsigned channels, soxr_datatype_t format) {
  const soxr_io_spec_t io = soxr_io_spec(format, format);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the host's audio thread does all the work.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr* resampler = soxr_create(from_hz, to_hz, channels, &error, &io, &quality, &runtime);
  if (error != nullptr || resampler == nullptr) {
    soxr_delete(resampler);
    throw std::runtime_error(std::string("resampler: ") + (error != nullptr ? error : "not created"));
  }
  return resampler;
}

// Zeros at 48 kHz that make the adapter's and engine's delay a whole number
// of host frames: 64 at 44.1 kHz (1056 + 64 = 1120 = 7 x 160, the rates'
// common period), none at 96 kHz.
int32_t roundingFrames(double host_rate_hz) {
  const auto rate = static_cast<int64_t>(host_rate_hz);
  const int64_t delay = BlockAdapter::kDelayFrames;
  int32_t pad = 0;
  while ((delay + pad) * rate % kEngineRateHz != 0) ++pad;
  return pad;
}

}  // namespace

RateAdapter::RateAdapter(double host_rate_hz, BlockAdapter* inner)
    : inner_(inner) {
  engine_in_.reset(new float[kEngineChunkFrames]());
  engine_left_.reset(new float[kEngineChunkFrames]());
  engine_right_.reset(new float[kEngineChunkFrames]());
  host_left_.reset(new float[kHostChunkFrames]());
  host_right_.reset(new float[kHostChunkFrames]());
  to_engine_ = makeResampler(host_rate_hz, kEngineRateHz, 1, SOXR_FLOAT32_I);
  try {
    to_host_ = makeResampler(kEngineRateHz, host_rate_hz, 2, SOXR_FLOAT32_S);
  } catch (...) {
    soxr_delete(to_engine_);
    throw;
  }

  // Measure the pair's shortfall on silence, with no FIFO yet (pushFifo
  // only counts). The engine is not run: silence in, silence out.
  const int32_t pad = roundingFrames(host_rate_hz);
  toHostRate(engine_left_.get(), engine_left_.get(), pad);
  const float zero[kSegmentFrames] = {};
  const auto warm_up = static_cast<int64_t>(host_rate_hz * kWarmUpSeconds);
  int64_t lead = 0;
  for (int64_t t = 1; t <= warm_up; ++t) {
    processSegment(zero, nullptr, nullptr, 1, nullptr);
    lead = std::max(lead, t - fifo_size_);
  }
  // A second of whole segments grows the resamplers' buffers to the size
  // run() needs; it starts on a whole period, so the shortfall it sees
  // repeats the one measured above.
  int64_t fed = warm_up;
  for (int64_t t = 0; t < warm_up; t += kSegmentFrames) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kSegmentFrames, warm_up - t));
    processSegment(zero, nullptr, nullptr, n, nullptr);
    fed += n;
    lead = std::max(lead, fed - fifo_size_);
  }

  lead += kLeadMarginFrames;
  // Now the FIFO, holding what it would hold had it started with the lead
  // and handed out every frame fed so far.
  const int64_t pending = lead + fifo_size_ - fed;
  fifo_capacity_ = static_cast<int32_t>(lead) + 2 * kHostChunkFrames + 4 * kSegmentFrames;
  fifo_left_.reset(new float[fifo_capacity_]());
  fifo_right_.reset(new float[fifo_capacity_]());
  fifo_read_ = 0;
  fifo_size_ = static_cast<int32_t>(pending);

  const int64_t engine_delay = BlockAdapter::kDelayFrames + pad;
  latency_frames_ = static_cast<int32_t>(lead + engine_delay * static_cast<int64_t>(host_rate_hz) / kEngineRateHz);
}

RateAdapter::~RateAdapter() {
  soxr_delete(to_host_);
  soxr_delete(to_engine_);
}

void RateAdapter::process(const float* in, float* left, float* right, int32_t frames,
                          const SpatialSettings& settings) {
  for (int32_t done = 0; done < frames; done += kSegmentFrames) {
    const int32_t n = std::min(kSegmentFrames, frames - done);
    processSegment(in + done, left + done, right + done, n, &settings);
  }
}

// settings null: the construction-time run on silence, which neither runs
// the engine nor reads the FIFO.
void RateAdapter::processSegment(const float* in, float* left, float* right, int32_t frames,
                                 const SpatialSettings* settings) {
  size_t used = 0;
  for (;;) {
    size_t consumed = 0, made = 0;
    soxr_process(to_engine_, in + used, static_cast<size_t>(frames) - used, &consumed, engine_in_.get(),
                 kEngineChunkFrames, &made);
    used += consumed;
    const auto n = static_cast<int32_t>(made);
    if (n > 0) {
      if (settings != nullptr) {
        inner_->process(engine_in_.get(), engine_left_.get(), engine_right_.get(), n, *settings);
        toHostRate(engine_left_.get(), engine_right_.get(), n);
      } else {
        toHostRate(engine_in_.get(), engine_in_.get(), n);
      }
    }
    if (used == static_cast<size_t>(frames) && made < static_cast<size_t>(kEngineChunkFrames)) break;
  }
  if (settings != nullptr) popFifo(left, right, frames);
}

void RateAdapter::toHostRate(const float* left, const float* right, int32_t n) {
  size_t used = 0;
  for (;;) {
    const float* in[2] = {left + used, right + used};
    float* out[2] = {host_left_.get(), host_right_.get()};
    size_t consumed = 0, made = 0;
    soxr_process(to_host_, in, static_cast<size_t>(n) - used, &consumed, out, kHostChunkFrames, &made);
    used += consumed;
    pushFifo(host_left_.get(), host_right_.get(), static_cast<int32_t>(made));
    if (used == static_cast<size_t>(n) && made < static_cast<size_t>(kHostChunkFrames)) break;
  }
}

void RateAdapter::pushFifo(const float* left, const float* right, int32_t n) {
  if (!fifo_left_) {  // construction: count only
    fifo_size_ += n;
    return;
  }
  const auto late = static_cast<int32_t>(std::min<int64_t>(owed_frames_, n));
  owed_frames_ -= late;
  // A full FIFO cannot happen with the measured lead; the delay stays fixed regardless.
  const int32_t count = std::min(n - late, fifo_capacity_ - fifo_size_);
  shortfall_frames_ += n - late - count;
  int32_t at = fifo_read_ + fifo_size_;
  if (at >= fifo_capacity_) at -= fifo_capacity_;
  // Up to the ring's end, then from its start.
  const int32_t first = std::min(count, fifo_capacity_ - at);
  std::copy_n(left + late, first, fifo_left_.get() + at);
  std::copy_n(right + late, first, fifo_right_.get() + at);
  std::copy_n(left + late + first, count - first, fifo_left_.get());
  std::copy_n(right + late + first, count - first, fifo_right_.get());
  fifo_size_ += count;
}

void RateAdapter::popFifo(float* left, float* right, int32_t n) {
  const int32_t take = std::min(n, fifo_size_);
  for (int32_t i = 0; i < take; ++i) {
    left[i] = fifo_left_[fifo_read_];
    right[i] = fifo_right_[fifo_read_];
    fifo_read_ = fifo_read_ + 1 == fifo_capacity_ ? 0 : fifo_read_ + 1;
  }
  fifo_size_ -= take;
  if (take < n) {
    std::fill(left + take, left + n, 0.0f);
    std::fill(right + take, right + n, 0.0f);
    owed_frames_ += n - take;
    shortfall_frames_ += n - take;
  }
}

}  // namespace velto::lv2
