/*
 * Renders a mono source to two ears by convolving it with the two halves of one looked-up record,
 * then scaling both by a smoothed distance gain. A direction change goes through hrir_buffer_ into
 * the convolvers at once, while a distance is only stored until process() next steps the gain.
 */
#include "binaural/AnechoicStereo.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "data/HrirTable.h"

namespace velto {

namespace {

constexpr int32_t kMaxResponseTaps = 100;  // one 128-tap partition per ear
constexpr int32_t kFftSize = 256;
constexpr int32_t kFadeBlocks = 4;             // a 256-sample crossfade
constexpr float kMinDistance = 0.5f;           // metres, exclusive

}  // namespace

AnechoicStereo::AnechoicStereo(int32_t sample_rate, std::shared_ptr<const HrirSet> hrirs)
    : distance_gain_(sample_rate),
      stager_(kPartitionSize, kFftSize, 2),
      left_(kMaxResponseTaps, kPartitionSize, kFftSize, kFadeBlocks),
      right_(kMaxResponseTaps, kPartitionSize, kFftSize, kFadeBlocks),
      hrir_buffer_(new float[data::kHrirRecordSamples]()),
      hrirs_(std::move(hrirs)) {
  if (!hrirs_) throw std::bad_alloc();
  hrirs_->lookup(0.0f, 0.0f, data::kHrirRecordSamples, hrir_buffer_.get());
  loadResponses();
  gain_ = distance_gain_.stepInverseDistance(distance_);
}

void AnechoicStereo::loadResponses() {
  left_.setResponse(hrir_buffer_.get(), data::kHrirTaps);
  right_.setResponse(hrir_buffer_.get() + data::kHrirTaps, data::kHrirTaps);
}

void AnechoicStereo::setPosition(float azimuth, float elevation) {
  hrirs_->lookup(azimuth, elevation, data::kHrirRecordSamples, hrir_buffer_.get());
  loadResponses();
  // Makes a later reset() start from the frontal record again; the angles are kept so that
  // swapHrirs() can look them up in another set.
  position_set_ = true;
  azimuth_deg_ = azimuth;
  elevation_deg_ = elevation;
}

void AnechoicStereo::swapHrirs(std::shared_ptr<const HrirSet>& hrirs) {
  if (!hrirs) return;
  // Exchanging the pointers drops neither set's count, and it has to precede the lookup so that
  // the record comes from the new set.
  hrirs_.swap(hrirs);
  hrirs_->lookup(azimuth_deg_, elevation_deg_, data::kHrirRecordSamples, hrir_buffer_.get());
  loadResponses();
}

void AnechoicStereo::reset() {
  stager_.reset();
  left_.reset();
  right_.reset();
  if (position_set_) {
    // What a new renderer loads first, then the direction on top of it.
    float frontal[data::kHrirRecordSamples];
    // The frontal record goes to a local array because hrir_buffer_ must still hold the current
    // direction's taps for loadResponses() below.
    hrirs_->lookup(0.0f, 0.0f, data::kHrirRecordSamples, frontal);
    left_.setResponse(frontal, data::kHrirTaps);
    right_.setResponse(frontal + data::kHrirTaps, data::kHrirTaps);
    loadResponses();
  }
  distance_gain_.reset();
  // Steps at 1 m, as construction does; distance_ keeps its value, so the next process() steps
  // toward it.
  gain_ = distance_gain_.stepInverseDistance(1.0f);
}

// 0.5 itself is refused, and a refused value leaves the earlier distance in force.
int32_t AnechoicStereo::setDistance(float distance) {
  // NaN fails the test too: it would poison the smoothed gain for good.
  if (!(distance > kMinDistance)) {
    std::printf("[%s]Invalid distance value = %f", "VeltoRTC::AnechoicStereo::setDistance",
                static_cast<double>(distance));
    return -1;
  }
  distance_ = distance;
  return 0;
}

void AnechoicStereo::prefetchState() const {
  stager_.prefetchState();
  left_.prefetchState(false);
  right_.prefetchState(false);
}

void AnechoicStereo::process(BlockIn input, BlockOut left, BlockOut right) {
  // The input is staged before deliver() writes the ears, which is why it may share memory with
  // one of them.
  const int32_t blocks = stager_.stage(input);
  BlockStager::Spectra scratch;
  const std::span<const float> spectra = stager_.transform(blocks, scratch);
  left_.filterStaged(spectra, stager_.output(0, blocks));
  right_.filterStaged(spectra, stager_.output(1, blocks));
  const BlockOut ears[] = {left, right};
  stager_.deliver(blocks, ears);
  gain_ = distance_gain_.stepInverseDistance(distance_);
  for (int32_t i = 0; i < kBlockFrames; ++i) {
    left[i] *= gain_;
    right[i] *= gain_;
  }
}

}  // namespace velto
