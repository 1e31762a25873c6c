#include "reverb/ReverbStereo.h"

#include <cstdio>

#include "data/ReverbResponse.h"

namespace velto {

namespace {

constexpr float kMaxResponseLength = 16384.0f;  // taps: 128 partitions of 128
constexpr int32_t kFftSize = 256;
constexpr int32_t kFadeBlocks = 4;
constexpr float kMinDistance = 0.5f;             // metres, inclusive

// Built-in 16-bit samples: s <= 0 over 32768, s > 0 over 32767.
float toFloat(int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; }

}  // namespace

ReverbStereo::ReverbStereo(int32_t sample_rate)
    : responses_(new float[2 * data::kReverbResponseFrames]),
      left_(std::make_unique<PartitionedConvolver>(kMaxResponseLength, kPartitionSize, kFftSize, kFadeBlocks)),
      right_(std::make_unique<PartitionedConvolver>(kMaxResponseLength, kPartitionSize, kFftSize, kFadeBlocks)),
      distance_gain_(sample_rate) {
  for (int32_t i = 0; i < 2 * data::kReverbResponseFrames; ++i) responses_[i] = toFloat(data::kReverbResponse[i]);
  left_->setResponse(responses_.get(), data::kReverbResponseFrames);
  right_->setResponse(responses_.get() + data::kReverbResponseFrames, data::kReverbResponseFrames);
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
  gain_ = distance_gain_.stepInverseSqrtDistance(distance);
  return 0;
}

int32_t ReverbStereo::process(const float* input, float* left, float* right, int32_t count) {
  if (input == nullptr || left == nullptr || right == nullptr) return -1;
  if (!enabled_) return 0;
  left_->process(left, input, count);
  right_->process(right, input, count);
  for (int32_t i = 0; i < count; ++i) {
    left[i] *= gain_;
    right[i] *= gain_;
  }
  return 0;
}

}  // namespace velto
