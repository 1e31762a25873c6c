#include "conditioning/SpectralMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "conditioning/MaskedTransform.h"
#include "data/MaskTable.h"
#include "dsp/AllocationFailure.h"
#include "dsp/LoadTimeTable.h"
#include "dsp/Prefetch.h"
#include "dsp/RoundedMath.h"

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

std::unique_ptr<float[]> allocate(int32_t count, const char* member) {
  std::unique_ptr<float[]> p(new (std::nothrow) float[static_cast<std::size_t>(count)]);
  if (!p) throw AllocationFailure(member);
  return p;
}

// Symmetric Hann, 0.5 - 0.5 cos(2 pi i / 959): two hops overlap to within
// 0.2 % of unity. One copy for every stage, built when the library is
// loaded: it is only read.
struct HannWindow {
  float points[kFrameFrames];

  static std::shared_ptr<const HannWindow> build() {
    auto window = std::make_shared<HannWindow>();
    for (int32_t i = 0; i < kFrameFrames; ++i) {
      window->points[i] =
          static_cast<float>(0.5 + 0.5 * cosRounded(kPi * (2.0 * i - (kFrameFrames - 1)) / (kFrameFrames - 1)));
    }
    return window;
  }
};

using Window = LoadTimeTable<HannWindow>;
[[maybe_unused]] const bool kWindowLoaded = Window::load();

std::shared_ptr<const float> sharedWindow() {
  const std::shared_ptr<const HannWindow> window = Window::get();
  if (!window) throw AllocationFailure("windows_");
  return std::shared_ptr<const float>(window, window->points);
}

}  // namespace

bool SpectralMask::loadSharedWindow() { return Window::load(); }

SpectralMask::SpectralMask() {
  output_buffer_ = allocate(kHopFrames, "output_buffer_");
  std::fill_n(output_buffer_.get(), kHopFrames, 0.0f);
  windows_ = sharedWindow();
  mask_ = allocate(kMaskGains, "mask_");
  std::fill_n(mask_.get(), kMaskGains, 1.0f);
  fft_setup_ = std::make_unique<MaskedTransform>(kSupportedFftSize);
  frame_ = AlignedBuffer(static_cast<std::size_t>(kHopFrames));
}

SpectralMask::~SpectralMask() = default;

void SpectralMask::setMaskAngle(float angle_deg) {
  const float a = static_cast<float>(foldAngle(angle_deg));
  const float b = kFlatAngleDeg - a;
  if (!(b >= 0.0f && b <= kFlatAngleDeg)) return;

  const float c = b / kRowSpacingDeg;
  const int32_t lower = static_cast<int32_t>(c);
  const int32_t upper = lower + 1;
  float* mask = mask_.get();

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
  fft_setup_->setGains(mask);
}

void SpectralMask::reset() {
  std::fill_n(frame_.data(), frame_.size(), 0.0f);
  std::fill_n(output_buffer_.get(), kHopFrames, 0.0f);
  saved_is_windowed_previous_ = false;
}

void SpectralMask::prefetchState() const {
  prefetch(frame_.data(), kHopFrames * sizeof(float));
  if (!saved_is_windowed_previous_ || !fft_setup_->identity()) {
    prefetch(output_buffer_.get(), kHopFrames * sizeof(float));
  }
}

void SpectralMask::process(BlockIn in_block, BlockOut out_block) {
  constexpr int32_t count = kHopFrames;
  const float* in = in_block.data();
  float* out = out_block.data();
  float* previous = frame_.data();
  const float* window = windows_.get();
  float* saved = output_buffer_.get();
  const bool flat = fft_setup_->identity();

  // The saved half of a flat frame is the previous block times the window's
  // second half, bit for bit: a flat stage keeps only the block and makes
  // the half when it is due, here.
  alignas(64) float remade[kHopFrames];
  const float* carried = saved;
  if (saved_is_windowed_previous_) {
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
    fft_setup_->process(spectrum);
  }

  add(carried, spectrum, out, count);
  if (!flat) std::copy_n(spectrum + count, count, saved);
  saved_is_windowed_previous_ = flat;
}

}  // namespace velto
