#include "reverb/ReverbStereo.h"

#include <array>
#include <cstdio>
#include <vector>

#include "data/ReverbResponse.h"

namespace velto {

namespace {

constexpr float kMaxResponseLength = 16384.0f;  // taps: 128 partitions of 128
constexpr int32_t kFftSize = 256;
constexpr int32_t kFadeBlocks = 4;
constexpr float kMinDistance = 0.5f;             // metres, inclusive

// Built-in 16-bit samples: s <= 0 over 32768, s > 0 over 32767.
float toFloat(int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; }

// The room response spectra, one set per ear: built once per process by the
// first instance (a guarded static) and only read afterwards, so every
// instance's convolvers filter with the same set.
const PartitionedSpectra* roomSpectra(int32_t ear) {
  static const std::array<std::unique_ptr<PartitionedSpectra>, 2> spectra = [] {
    std::vector<float> taps(2 * data::kReverbResponseFrames);
    for (std::size_t i = 0; i < taps.size(); ++i) taps[i] = toFloat(data::kReverbResponse[i]);
    const float* right = taps.data() + data::kReverbResponseFrames;
    return std::array<std::unique_ptr<PartitionedSpectra>, 2>{
        std::make_unique<PartitionedSpectra>(taps.data(), data::kReverbResponseFrames, kMaxResponseLength,
                                             kPartitionSize, kFftSize),
        std::make_unique<PartitionedSpectra>(right, data::kReverbResponseFrames, kMaxResponseLength,
                                             kPartitionSize, kFftSize)};
  }();
  return spectra[ear].get();
}

}  // namespace

ReverbStereo::ReverbStereo(int32_t sample_rate)
    : left_(std::make_unique<PartitionedConvolver>(roomSpectra(0), kFadeBlocks)),
      right_(std::make_unique<PartitionedConvolver>(roomSpectra(1), kFadeBlocks)),
      distance_gain_(sample_rate) {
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
  // Both ears hear the same input: its spectra are made once for the two.
  PartitionedConvolver::processPair(*left_, left, *right_, right, input, count);
  for (int32_t i = 0; i < count; ++i) {
    left[i] *= gain_;
    right[i] *= gain_;
  }
  return 0;
}

}  // namespace velto
