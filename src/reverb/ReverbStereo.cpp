#include "reverb/ReverbStereo.h"

#include <cstdio>

#include "data/ReverbResponse.h"

namespace velto {

namespace {

constexpr float kMinDistance = 0.5f;  // metres, inclusive

// Built-in 16-bit samples: s <= 0 over 32768, s > 0 over 32767.
float toFloat(int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; }

}  // namespace

std::vector<float> roomTaps() {
  std::vector<float> taps(2 * data::kReverbResponseFrames);
  for (std::size_t i = 0; i < taps.size(); ++i) taps[i] = toFloat(data::kReverbResponse[i]);
  return taps;
}

ReverbStereo::ReverbStereo(int32_t sample_rate) : distance_gain_(sample_rate) {
  gain_ = distance_gain_.stepInverseSqrtDistance(1.0f);
}

int32_t ReverbStereo::setDistance(float distance) {
  // NaN fails the test too: it would make the gain, and every later wet
  // sample, NaN for the life of the instance.
  if (!(distance >= kMinDistance)) {
    std::printf("[%s]Invalid distance value = %f", "VeltoRTC::ReverbStereo::setDistance",
                static_cast<double>(distance));
    return -1;
  }
  distance_ = distance;
  gain_ = distance_gain_.stepInverseSqrtDistance(distance);
  return 0;
}

void ReverbStereo::reset() {
  room_.reset();
  // The constructor's step at 1 m, then the setter's.
  distance_gain_.reset();
  distance_gain_.stepInverseSqrtDistance(1.0f);
  gain_ = distance_gain_.stepInverseSqrtDistance(distance_);
}

int32_t ReverbStereo::process(const float* input, float* left, float* right, int32_t count) {
  if (input == nullptr || left == nullptr || right == nullptr) return -1;
  if (!enabled_) return 0;
  room_.process(input, left, right, count);
  for (int32_t i = 0; i < count; ++i) {
    left[i] *= gain_;
    right[i] *= gain_;
  }
  return 0;
}

}  // namespace velto
