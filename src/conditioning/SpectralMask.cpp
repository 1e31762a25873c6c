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
#include "dsp/Prefetch.h"
#include "dsp/RoundedMath.h"
#include "dsp/SharedTable.h"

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

// Symmetric Hann, 0.5 - 0.5 cos(2 pi i / 959): two hops overlap to within
// 0.2 % of unity. One copy for every live stage: it is only read.
std::shared_ptr<float> sharedWindow() {
  std::shared_ptr<float> window = SharedTable<float, int32_t>::get(kFrameFrames, [] {
    float* w = new (std::nothrow) float[kFrameFrames];
    if (w == nullptr) return std::shared_ptr<float>();
    for (int32_t i = 0; i < kFrameFrames; ++i) {
      w[i] = static_cast<float>(0.5 + 0.5 * cosRounded(kPi * (2.0 * i - (kFrameFrames - 1)) / (kFrameFrames - 1)));
    }
    return std::shared_ptr<float>(w, std::default_delete<float[]>());
  });
  if (!window) std::printf("[ERROR]: Failed NewMem %s\n", "windows_");
  return window;
}

}  // namespace

// What a block touches, in the order it does: the previous input block, the
// shared window; the saved half frame, the gains and the transforms' setup
// only for a mask that is not flat. The frame itself is the block's scratch
// on the stack.
struct SpectralMask::Impl {
  AlignedBuffer frame_;                     // the previous input block
  std::shared_ptr<const float> windows_;   // the process's one window (960 floats)
  std::unique_ptr<float[]> output_buffer_;  // second half of the previous result
  bool saved_is_windowed_previous_ = false;  // the previous frame was flat: output_buffer_ is not written
  std::unique_ptr<MaskedTransform> fft_setup_;  // the transforms and the mask's gains
  std::unique_ptr<float[]> mask_;

  ~Impl() {
    output_buffer_.reset();
    windows_.reset();
    mask_.reset();
    fft_setup_.reset();
    frame_ = AlignedBuffer();
  }

  bool complete() const { return fft_setup_ && frame_.data() != nullptr && output_buffer_ && windows_; }
};

SpectralMask::SpectralMask(int32_t fft_size) : impl_(new (std::nothrow) Impl) {
  if (!impl_ || fft_size != kSupportedFftSize) {
    impl_.reset();
    return;
  }
  Impl& s = *impl_;

  s.output_buffer_ = allocateOrReport(kHopFrames, "output_buffer_");
  if (s.output_buffer_) {
    std::fill_n(s.output_buffer_.get(), kHopFrames, 0.0f);
    s.windows_ = sharedWindow();
    if (s.windows_) s.mask_ = allocateOrReport(kMaskGains, "mask_");
  }
  if (s.mask_) std::fill_n(s.mask_.get(), kMaskGains, 1.0f);

  try {
    s.fft_setup_ = std::make_unique<MaskedTransform>(fft_size);
    s.frame_ = AlignedBuffer(static_cast<std::size_t>(kHopFrames));
  } catch (const std::bad_alloc&) {
    // Left incomplete: process writes nothing.
  }
}

SpectralMask::~SpectralMask() { impl_.reset(); }

const float* SpectralMask::mask() const { return impl_ ? impl_->mask_.get() : nullptr; }

bool SpectralMask::complete() const { return impl_ && impl_->complete() && impl_->mask_; }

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

void SpectralMask::prefetchState() const {
  if (!impl_ || !impl_->complete()) return;
  const Impl& s = *impl_;
  prefetch(s.frame_.data(), kHopFrames * sizeof(float));
  if (!s.saved_is_windowed_previous_ || !s.fft_setup_->identity()) {
    prefetch(s.output_buffer_.get(), kHopFrames * sizeof(float));
  }
}

bool SpectralMask::process(const float* in, float* out, int32_t count) {
  if (!impl_ || in == nullptr || out == nullptr || count != kHopFrames) return false;
  Impl& s = *impl_;
  if (!s.complete()) return false;

  float* previous = s.frame_.data();
  const float* window = s.windows_.get();
  float* saved = s.output_buffer_.get();
  const bool flat = s.fft_setup_->identity();

  // The saved half of a flat frame is the previous block times the window's
  // second half, bit for bit: a flat stage keeps only the block and makes
  // the half when it is due, here.
  alignas(64) float remade[kHopFrames];
  const float* carried = saved;
  if (s.saved_is_windowed_previous_) {
    multiply(window + count, previous, remade, count);
    carried = remade;
  }

  // The frame, previous block then this one, windowed on its way in. It is
  // the block's scratch, so no instance keeps one; the input is read whole
  // before out is written. A flat mask skips the transform pair (an
  // identity but for its rounding), so it needs neither the frame's second
  // half nor the padding; otherwise the padding is zero.
  alignas(64) float spectrum[kSupportedFftSize];
  multiply(window, previous, spectrum, count);
  if (!flat) multiply(window + count, in, spectrum + count, count);
  std::copy_n(in, count, previous);
  if (!flat) {
    std::fill(spectrum + kFrameFrames, spectrum + kSupportedFftSize, 0.0f);
    s.fft_setup_->process(spectrum);
  }

  add(carried, spectrum, out, count);
  if (!flat) std::copy_n(spectrum + count, count, saved);
  s.saved_is_windowed_previous_ = flat;
  return true;
}

}  // namespace velto
