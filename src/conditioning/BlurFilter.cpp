#include "conditioning/BlurFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "dsp/AudioBlock.h"
#include "dsp/FftEngine.h"
#include "dsp/RoundedMath.h"

namespace velto {

namespace {

constexpr int32_t kEngineBlockFrames = kBlockFrames;  // 480
constexpr int32_t kEngineFftSize = 1024;

}  // namespace

struct BlurFilter::Impl {
  std::unique_ptr<FftEngine> engine_;
  std::unique_ptr<float[]> blur_window_;
  int32_t length_ = 0;
  float sigma_ = 0.0f;

  ~Impl() {
    engine_.reset();
    blur_window_.reset();
  }
};

BlurFilter::BlurFilter(int32_t length, float sigma) : impl_(new (std::nothrow) Impl) {
  if (!impl_) return;
  Impl& s = *impl_;
  s.length_ = length;
  s.sigma_ = sigma;

  try {
    s.engine_ = std::make_unique<FftEngine>(length, kEngineBlockFrames, kEngineFftSize);
  } catch (const std::bad_alloc&) {
    // No engine: process leaves blocks unchanged.
  }

  if (length > 0) {
    s.blur_window_.reset(new (std::nothrow) float[static_cast<std::size_t>(length)]);
    if (!s.blur_window_) {
      std::printf("[ERROR]: Failed NewMem %s\n", "blur_window_");
      return;
    }
    std::fill_n(s.blur_window_.get(), length, 0.0f);
  }
  if (!s.blur_window_) return;

  makeGaussianKernel(sigma, length, s.blur_window_.get());
  if (s.engine_) {
    // The engine holds whole blocks only; a kernel longer than that is cut.
    const int32_t capacity = s.engine_->partitions() * s.engine_->blockSize();
    s.engine_->setResponse(s.blur_window_.get(), std::min(length, capacity));
  }
}

BlurFilter::~BlurFilter() { impl_.reset(); }

bool BlurFilter::complete() const { return impl_ && impl_->engine_ && impl_->blur_window_; }

void BlurFilter::makeGaussianKernel(float sigma, int32_t length, float* kernel) {
  const double centre = (length - 1) * 0.5;
  const double two_sigma_squared = (static_cast<double>(sigma) + sigma) * sigma;
  // Not the usual sigma * sqrt(2 pi): the kernel sums to about 3.76 (+11.5 dB).
  const double divisor = (static_cast<double>(sigma) + sigma) / 3.0;
  for (int32_t i = 0; i < length; ++i) {
    const float t = static_cast<float>(i - centre);
    const float q = -t * t;
    kernel[i] = static_cast<float>(expRounded(q / two_sigma_squared) / divisor);
  }
}

void BlurFilter::process(const float* in, float* out, int32_t count) {
  if (!impl_ || !impl_->blur_window_ || !impl_->engine_) return;
  if (in == nullptr || out == nullptr || count != impl_->engine_->blockSize()) return;
  impl_->engine_->process(in, out, count);
}

}  // namespace velto
