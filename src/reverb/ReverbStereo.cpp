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
// The non-uniform split: a head of 128-tap partitions up to this tap, then
// 512-tap partitions through 1024-point transforms.
constexpr int32_t kHeadLength = 768;             // taps, 2 * 512 - 2 * 128
constexpr int32_t kTailPartitionSize = 512;      // taps
constexpr int32_t kTailFftSize = 1024;

// Built-in 16-bit samples: s <= 0 over 32768, s > 0 over 32767.
float toFloat(int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; }

// The built-in response as floats, left channel then right.
std::vector<float> roomTaps() {
  std::vector<float> taps(2 * data::kReverbResponseFrames);
  for (std::size_t i = 0; i < taps.size(); ++i) taps[i] = toFloat(data::kReverbResponse[i]);
  return taps;
}

// The room response spectra are built once per process by the first
// instance (a guarded static) and only read afterwards, so every instance
// filters with the same set.

#ifdef VELTO_STRAIGHTFORWARD
// The room response spectra of one ear, whole, in 128-tap partitions.
const PartitionedSpectra* roomSpectra(int32_t ear) {
  static const std::array<std::unique_ptr<PartitionedSpectra>, 2> spectra = [] {
    const std::vector<float> taps = roomTaps();
    const float* left = taps.data();
    const float* right = left + data::kReverbResponseFrames;
    return std::array<std::unique_ptr<PartitionedSpectra>, 2>{
        std::make_unique<PartitionedSpectra>(left, data::kReverbResponseFrames, kMaxResponseLength,
                                             kPartitionSize, kFftSize),
        std::make_unique<PartitionedSpectra>(right, data::kReverbResponseFrames, kMaxResponseLength,
                                             kPartitionSize, kFftSize)};
  }();
  return spectra[ear].get();
}
#else
// The room response spectra of both ears cut at kHeadLength: {left head,
// right head, left tail, right tail}.
const std::array<std::unique_ptr<PartitionedSpectra>, 4>& roomSpectra() {
  static const std::array<std::unique_ptr<PartitionedSpectra>, 4> spectra = [] {
    const std::vector<float> taps = roomTaps();
    const float* left = taps.data();
    const float* right = left + data::kReverbResponseFrames;
    const auto head = [](const float* taps) {
      return std::make_unique<PartitionedSpectra>(taps, kHeadLength, static_cast<float>(kHeadLength),
                                                  kPartitionSize, kFftSize);
    };
    const auto tail = [](const float* taps) {
      return std::make_unique<PartitionedSpectra>(taps + kHeadLength, data::kReverbResponseFrames - kHeadLength,
                                                  kMaxResponseLength - kHeadLength, kTailPartitionSize,
                                                  kTailFftSize);
    };
    return std::array<std::unique_ptr<PartitionedSpectra>, 4>{head(left), head(right), tail(left), tail(right)};
  }();
  return spectra;
}

std::unique_ptr<NonUniformConvolver> roomConvolver() {
  const auto& s = roomSpectra();
  const PartitionedSpectra* heads[] = {s[0].get(), s[1].get()};
  const PartitionedSpectra* tails[] = {s[2].get(), s[3].get()};
  return std::make_unique<NonUniformConvolver>(heads, tails, kFadeBlocks);
}
#endif

}  // namespace

ReverbStereo::ReverbStereo(int32_t sample_rate)
#ifdef VELTO_STRAIGHTFORWARD
    : left_(std::make_unique<PartitionedConvolver>(roomSpectra(0), kFadeBlocks)),
      right_(std::make_unique<PartitionedConvolver>(roomSpectra(1), kFadeBlocks)),
#else
    : room_(roomConvolver()),
#endif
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
#ifdef VELTO_STRAIGHTFORWARD
  PartitionedConvolver::processPair(*left_, left, *right_, right, input, count);
#else
  float* const ears[] = {left, right};
  room_->process(ears, input, count);
#endif
  for (int32_t i = 0; i < count; ++i) {
    left[i] *= gain_;
    right[i] *= gain_;
  }
  return 0;
}

}  // namespace velto
