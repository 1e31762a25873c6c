/*
 * Computes the convolvers' fade curve and shares one table of the engine's size, whose loading is
 * requested during static initialisation. Other sizes get a fresh array on each request.
 */
#include "dsp/CrossfadeWindow.h"

#include <cmath>
#include <new>

#include "dsp/LoadTimeTable.h"
#include "dsp/RoundedMath.h"

namespace velto {

// The angle runs evenly from -pi to pi: for length 512, i = 0 gives -511 pi / 511 and a sample
// near 0, while 255 and 256 straddle the peak. length must exceed 1, since length - 1 divides.
float crossfadeWindowAt(int32_t i, int32_t length) {
  constexpr double kPi = 3.1415926;
  return static_cast<float>(0.5 * cosRounded((2.0 * i + 1 - length) * kPi / (length - 1)) + 0.5);
}

namespace {

std::shared_ptr<const float> newWindow(int32_t length, int32_t half) {
  float* w = new (std::nothrow) float[static_cast<std::size_t>(2 * half)];
  if (w == nullptr) return nullptr;
  for (int32_t i = 0; i < 2 * half; ++i) w[i] = crossfadeWindowAt(i, length);
  return std::shared_ptr<const float>(w, std::default_delete<const float[]>());
}

// Both convolvers fade over 4 blocks of 128 samples.
constexpr int32_t kEngineLength = 512;
constexpr int32_t kEngineHalf = 256;

struct EngineWindow {
  std::shared_ptr<const float> points;

  static std::shared_ptr<const EngineWindow> build() {
    auto window = std::make_shared<EngineWindow>(EngineWindow{newWindow(kEngineLength, kEngineHalf)});
    return window->points ? window : nullptr;
  }
};

using Window = LoadTimeTable<EngineWindow>;
[[maybe_unused]] const bool kWindowLoaded = Window::load();

}  // namespace

bool loadEngineCrossfadeWindow() { return Window::load(); }

std::shared_ptr<const float> sharedCrossfadeWindow(int32_t length, int32_t half) {
  if (length != kEngineLength || half != kEngineHalf) return newWindow(length, half);
  const std::shared_ptr<const EngineWindow> window = Window::get();
  // The returned pointer aims at the samples but shares ownership of the EngineWindow, which keeps
  // them alive.
  return window ? std::shared_ptr<const float>(window, window->points.get()) : nullptr;
}

}  // namespace velto
