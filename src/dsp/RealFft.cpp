#include "dsp/RealFft.h"

#include <algorithm>
#include <new>

#include "dsp/LoadTimeTable.h"
#include "dsp/PffftSetup.h"

namespace velto {

namespace {

std::shared_ptr<PFFFT_Setup> newSetup(int32_t n) {
  PFFFT_Setup* setup = velto_pffft_new_setup(n, PFFFT_REAL);
  return setup != nullptr ? std::shared_ptr<PFFFT_Setup>(setup, pffft_destroy_setup) : nullptr;
}

// The sizes the engine transforms at: the convolvers' 256 points, the mask's
// and the reverb tail's 1024. Other sizes (the table generator's, tests')
// build their own setup.
struct EngineSetups {
  std::shared_ptr<PFFFT_Setup> points_256;
  std::shared_ptr<PFFFT_Setup> points_1024;

  static std::shared_ptr<const EngineSetups> build() {
    auto setups = std::make_shared<EngineSetups>(EngineSetups{newSetup(256), newSetup(1024)});
    return setups->points_256 && setups->points_1024 ? setups : nullptr;
  }
};

using Setups = LoadTimeTable<EngineSetups>;
[[maybe_unused]] const bool kSetupsLoaded = Setups::load();

}  // namespace

bool loadEngineSetups() { return Setups::load(); }

std::shared_ptr<PFFFT_Setup> sharedRealSetup(int32_t n) {
  if (n == 256 || n == 1024) {
    const std::shared_ptr<const EngineSetups> setups = Setups::get();
    if (!setups) return nullptr;
    // Aliasing: the caller's handle keeps the whole set alive.
    return std::shared_ptr<PFFFT_Setup>(setups, (n == 256 ? setups->points_256 : setups->points_1024).get());
  }
  return newSetup(n);
}

RealFft::RealFft(int32_t n) : size_(n), setup_(sharedRealSetup(n)) {
  if (setup_ == nullptr) throw std::bad_alloc();
}

RealFft::~RealFft() = default;

void RealFft::forward(const float* input, float* output) const {
  pffft_transform_ordered(setup_.get(), input, output, nullptr, PFFFT_FORWARD);
}

void RealFft::backward(const float* input, float* output) const {
  pffft_transform_ordered(setup_.get(), input, output, nullptr, PFFFT_BACKWARD);
}

namespace {

// The library's groups (W/2 real parts, W/2 imaginary parts) merged in
// pairs, or split again: the middle quarters of every 2W floats swap.
void swapMiddleQuarters(float* spectrum, int32_t n) {
  constexpr int32_t q = kLibraryLanes;
  for (int32_t i = 0; i < n; i += 4 * q) std::swap_ranges(spectrum + i + q, spectrum + i + 2 * q, spectrum + i + 2 * q);
}

}  // namespace

// The fallback's internal order keeps Nyquist last; the packed order is the
// filter order there.
void RealFft::forwardForFilter(const float* input, float* output) const {
  if (kSpectrumLanes == 1) return forward(input, output);
  pffft_transform(setup_.get(), input, output, nullptr, PFFFT_FORWARD);
  swapMiddleQuarters(output, size_);
}

void RealFft::backwardForFilter(float* input, float* output) const {
  if (kSpectrumLanes == 1) return backward(input, output);
  swapMiddleQuarters(input, size_);
  pffft_transform(setup_.get(), input, output, nullptr, PFFFT_BACKWARD);
}

void RealFft::forwardInternal(const float* input, float* output) const {
  pffft_transform(setup_.get(), input, output, nullptr, PFFFT_FORWARD);
}

void RealFft::backwardInternal(const float* input, float* output) const {
  pffft_transform(setup_.get(), input, output, nullptr, PFFFT_BACKWARD);
}

void RealFft::toInternalOrder(const float* packed, float* internal) const {
  pffft_zreorder(setup_.get(), packed, internal, PFFFT_BACKWARD);
}

}  // namespace velto
