#include "conditioning/SpectralMask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "conditioning/MaskedTransform.h"
#include "data/MaskTable.h"
#include "dsp/AlignedBuffer.h"
#include "dsp/AudioBlock.h"

namespace velto {

namespace {

constexpr int32_t kSupportedFftSize = 1024;
constexpr int32_t kHopFrames = kBlockFrames;            // 480
constexpr int32_t kFrameFrames = 2 * kBlockFrames;      // 960, Hann window length
constexpr int32_t kMaskGains = kSupportedFftSize / 2 + 1;  // 513
constexpr double kPi = 3.1415926;

constexpr float kFlatAngleDeg = 180.0f;
constexpr float kRowSpacingDeg = 45.0f;
constexpr double kExactRowToleranceDeg = 1e-5;

static_assert(kMaskGains == data::kMaskBins);

// Maps |angle| onto [0, 180], mirroring every other half turn, with an exact
// floating-point remainder so that any magnitude folds without overflow.
double foldAngle(float angle_deg) {
  double a = std::fabs(static_cast<double>(angle_deg));
  if (a > 180.0) {
    const double r = std::fmod(a, 360.0);
    a = r > 180.0 ? 360.0 - r : r;
  }
  return a;
}

// Four lanes in the compiler's generic vectors, whatever the optimisation
// level: the same products and sums as one at a time.
using Floats = float __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

Floats load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }

// out[i] = a[i] * b[i], count a multiple of four.
void multiply(const float* a, const float* b, float* out, int32_t count) {
  for (int32_t i = 0; i < count; i += kLanes) store(out + i, load(a + i) * load(b + i));
}

// out[i] = a[i] + b[i], count a multiple of four.
void add(const float* a, const float* b, float* out, int32_t count) {
  for (int32_t i = 0; i < count; i += kLanes) store(out + i, load(a + i) + load(b + i));
}

static_assert(kHopFrames % kLanes == 0 && kFrameFrames % kLanes == 0);

std::unique_ptr<float[]> allocateOrReport(int32_t count, const char* member) {
  std::unique_ptr<float[]> p(new (std::nothrow) float[static_cast<std::size_t>(count)]);
  if (!p) std::printf("[ERROR]: Failed NewMem %s\n", member);
  return p;
}

}  // namespace

struct SpectralMask::Impl {
  std::unique_ptr<MaskedTransform> fft_setup_;  // the transforms and the mask's gains
  int32_t fft_size_ = 0;
  AlignedBuffer frame_;     // previous block, current block, then zero padding
  AlignedBuffer spectrum_;  // windowed frame -> spectrum -> filtered frame
  std::unique_ptr<float[]> output_buffer_;  // second half of the previous result
  std::unique_ptr<float[]> windows_;
  std::unique_ptr<float[]> mask_;

  ~Impl() {
    output_buffer_.reset();
    windows_.reset();
    mask_.reset();
    fft_setup_.reset();
    frame_ = AlignedBuffer();
    spectrum_ = AlignedBuffer();
  }

  bool complete() const {
    return fft_setup_ && frame_.data() != nullptr && spectrum_.data() != nullptr && output_buffer_ &&
           windows_;
  }
};

SpectralMask::SpectralMask(int32_t fft_size) : impl_(new (std::nothrow) Impl) {
  if (!impl_ || fft_size != kSupportedFftSize) {
    impl_.reset();
    return;
  }
  Impl& s = *impl_;
  s.fft_size_ = fft_size;

  s.output_buffer_ = allocateOrReport(kHopFrames, "output_buffer_");
  if (s.output_buffer_) {
    std::fill_n(s.output_buffer_.get(), kHopFrames, 0.0f);
    s.windows_ = allocateOrReport(kFrameFrames, "windows_");
    if (s.windows_) {
      std::fill_n(s.windows_.get(), kFrameFrames, 0.0f);
      s.mask_ = allocateOrReport(kMaskGains, "mask_");
    }
  }
  if (s.mask_) std::fill_n(s.mask_.get(), kMaskGains, 1.0f);

  // Symmetric Hann, 0.5 - 0.5 cos(2 pi i / 959): two hops overlap to within
  // 0.2 % of unity.
  if (s.windows_) {
    for (int32_t i = 0; i < kFrameFrames; ++i) {
      s.windows_[i] = static_cast<float>(
          0.5 + 0.5 * std::cos(kPi * (2.0 * i - (kFrameFrames - 1)) / (kFrameFrames - 1)));
    }
  }

  try {
    s.fft_setup_ = std::make_unique<MaskedTransform>(fft_size);
    s.frame_ = AlignedBuffer(static_cast<std::size_t>(fft_size));
    s.spectrum_ = AlignedBuffer(static_cast<std::size_t>(fft_size));
  } catch (const std::bad_alloc&) {
    // Left incomplete: process writes nothing.
  }
}

SpectralMask::~SpectralMask() { impl_.reset(); }

const float* SpectralMask::mask() const { return impl_ ? impl_->mask_.get() : nullptr; }

void SpectralMask::setMaskAngle(float angle_deg) {
  if (!impl_ || !impl_->mask_) return;
  const float a = static_cast<float>(foldAngle(angle_deg));
  const float b = kFlatAngleDeg - a;
  if (!(b >= 0.0f && b <= kFlatAngleDeg)) return;

  const float c = b / kRowSpacingDeg;
  const int32_t lower = static_cast<int32_t>(c);
  const int32_t upper = lower + 1;
  float* mask = impl_->mask_.get();

  // b <= 180 keeps c <= 4, and c == 4 always takes the exact row, so no row
  // past the last is read.
  if (static_cast<double>(b) - static_cast<double>(kRowSpacingDeg) * lower < kExactRowToleranceDeg) {
    std::copy_n(data::kMaskTable[lower], kMaskGains, mask);
  } else {
    const float upper_weight = c - static_cast<float>(lower);
    const float lower_weight = static_cast<float>(upper) - c;
    const float* row_lower = data::kMaskTable[lower];
    const float* row_upper = data::kMaskTable[upper];
    for (int32_t i = 0; i < kMaskGains; ++i) mask[i] = upper_weight * row_upper[i] + lower_weight * row_lower[i];
  }
  if (impl_->fft_setup_) impl_->fft_setup_->setGains(mask);
}

void SpectralMask::process(const float* in, float* out, int32_t count) {
  if (!impl_ || in == nullptr || out == nullptr || count != kHopFrames) return;
  Impl& s = *impl_;
  if (!s.complete()) return;

  float* frame = s.frame_.data();
  float* spectrum = s.spectrum_.data();
  const float* window = s.windows_.get();
  float* saved = s.output_buffer_.get();
  const int32_t n = s.fft_size_;

  std::copy_n(frame + count, count, frame);
  std::copy_n(in, count, frame + count);

  // The padding is cleared every transformed frame: the previous inverse
  // transform leaves its wrap-around there, which would otherwise leak into
  // this frame. A flat mask skips the transform pair (an identity but for
  // its rounding), so its frames never read the padding.
  multiply(window, frame, spectrum, kFrameFrames);
  if (!s.fft_setup_->identity()) {
    std::fill(spectrum + kFrameFrames, spectrum + n, 0.0f);
    s.fft_setup_->process(spectrum);
  }

  add(saved, spectrum, out, count);
  std::copy_n(spectrum + count, count, saved);
}

}  // namespace velto
