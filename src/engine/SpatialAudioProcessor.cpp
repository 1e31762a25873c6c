#include "engine/SpatialAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "binaural/HrirDatabase.h"
#include "conditioning/Biquad.h"
#include "dsp/CrossfadeWindow.h"
#include "dsp/Prefetch.h"
#include "dsp/RealFft.h"
#include "dsp/SanitizeInput.h"

namespace velto {

namespace {

static_assert(AirAbsorber::kSections + DirectEqualizer::kMaxSections <= Biquad::kMaxCascade,
              "air absorption and the equaliser fit one cascade");

}  // namespace

bool SpatialAudioProcessor::loadSharedTables() {
  bool loaded = loadEngineSetups();
  loaded = loadEngineCrossfadeWindow() && loaded;
  loaded = SpectralMask::loadSharedWindow() && loaded;
  loaded = ReverbRoom::loadSharedSpectra() && loaded;
  return HrirDatabase::load() && loaded;
}

SpatialAudioProcessor::SpatialAudioProcessor() : SpatialAudioProcessor(HrirSet::builtIn()) {}

SpatialAudioProcessor::SpatialAudioProcessor(std::shared_ptr<const HrirSet> hrirs)
    : anechoic_(sample_rate_, std::move(hrirs)),
      reverb_(sample_rate_),
      compressor_left_(sample_rate_, &tuning::kCompressor),
      compressor_right_(sample_rate_, &tuning::kCompressor) {}

int32_t SpatialAudioProcessor::setPosition(float azimuth, float elevation) {
  // A non-finite azimuth has no direction; the bounds of the elevation are accepted.
  if (!std::isfinite(azimuth) || !(elevation >= -90.0f && elevation <= 90.0f)) return -1;
  direct_eq_.setDirection(azimuth, elevation);
  anechoic_.setPosition(azimuth, elevation);
  return 0;
}

int32_t SpatialAudioProcessor::setDistance(float distance) {
  if (std::isnan(distance)) return -1;
  distance = std::max(distance, tuning::kMinDistanceM);
  anechoic_.setDistance(distance);
  reverb_.setDistance(distance);
  air_absorb_.setDistance(distance);
  return 0;
}

int32_t SpatialAudioProcessor::setMaskAngle(float angle) {
  mask_overlap_.setMaskAngle(angle);
  return 0;
}

int32_t SpatialAudioProcessor::setReverbGain(float gain) {
  if (!(gain >= 0.0f)) return -1;  // negative or NaN
  reverb_gain_ = std::min(gain, 1.0f);
  return 0;
}

int32_t SpatialAudioProcessor::setFlag(int32_t id, bool on) {
  switch (id) {
    case kReverbFlag:
      reverb_enabled_ = on;
      reverb_.setEnabled(on);
      return 0;
    case kBlurFlag:
      // Built before the flag is set: if the allocation throws, blur stays off.
      if (on) prepareBlur();
      blur_enabled_ = on;
      return 0;
    case kAirAbsorbFlag:
      air_absorb_enabled_ = on;
      return 0;
    default:
      return 1;
  }
}

void SpatialAudioProcessor::prepareBlur() {
  if (!blur_) blur_ = std::make_unique<BlurFilter>(tuning::kBlurLength, tuning::kBlurSigma);
}

void SpatialAudioProcessor::reset() {
  mask_overlap_.reset();
  if (blur_) blur_->reset();
  air_absorb_.reset();
  direct_eq_.reset();
  anechoic_.reset();
  reverb_.reset();
  compressor_left_.reset();
  compressor_right_.reset();
}

bool SpatialAudioProcessor::getFlag(int32_t id) const {
  switch (id) {
    case kReverbFlag: return reverb_enabled_;
    case kBlurFlag: return blur_enabled_;
    case kAirAbsorbFlag: return air_absorb_enabled_;
    default: return false;
  }
}

float SpatialAudioProcessor::reverbSendGain() const { return reverbRuns() ? reverb_.gain() * reverb_gain_ : 0.0f; }

int32_t SpatialAudioProcessor::process(const float* input, float* left, float* right, int32_t frames) {
  return render(input, left, right, frames, nullptr);
}

int32_t SpatialAudioProcessor::processSendingReverb(const float* input, float* left, float* right, int32_t frames,
                                                    BlockOut send) {
  return render(input, left, right, frames, send.data());
}

int32_t SpatialAudioProcessor::render(const float* input, float* left, float* right, int32_t frames, float* send) {
  if (input == nullptr || left == nullptr || right == nullptr || frames != kBlockFrames) return -1;
  const bool reverb = reverbRuns() && send == nullptr;
  // The state this block touches, requested at once in processing order: an
  // instance served in turn among many finds it out of the caches.
  mask_overlap_.prefetchState();
  prefetch(&compressor_left_, sizeof(OutputCompressor));
  prefetch(&compressor_right_, sizeof(OutputCompressor));
  anechoic_.prefetchState();
  if (reverb) reverb_.prefetchState();

  // The block's working arrays are overwritten whole every block, so they
  // live on the stack: an instance keeps none of them, and a conference's
  // instances all work in the same few cache lines.
  //
  // Every stage reads the sanitised copy: one garbage sample from a decoder
  // must not live on in a filter history or tail. It also frees the stages
  // from input aliasing left or right.
  alignas(64) float clean[kBlockFrames];
  sanitizeInput(input, clean, kBlockFrames);

  alignas(64) float source[kBlockFrames];
  mask_overlap_.process(clean, source);
  if (blur_enabled_ && blur_) blur_->process(source, source);
  // Air absorption and the equaliser in one pass over the block: the shelf
  // ahead of the zone's sections, as the two stages in turn would run them.
  BiquadCascade colouring;
  if (air_absorb_enabled_) air_absorb_.addSectionsTo(colouring);
  direct_eq_.addSectionsTo(colouring);
  colouring.process(source);

  // The direct path goes straight into the host's arrays (the right ear
  // beside them when the host passes one array for both).
  alignas(64) float right_apart[kBlockFrames];
  float* direct_right = right == left ? right_apart : right;
  anechoic_.process(source, BlockOut(left, kBlockFrames), BlockOut(direct_right, kBlockFrames));

  const float* dl = left;
  const float* dr = direct_right;
  if (reverb) {
    alignas(64) float rl[kBlockFrames];
    alignas(64) float rr[kBlockFrames];
    reverb_.process(clean, rl, rr);
    for (int32_t i = 0; i < kBlockFrames; ++i) {
      left[i] = rl[i] * reverb_gain_ + dl[i];
      right[i] = rr[i] * reverb_gain_ + dr[i];
    }
  } else {
    // What a silent reverb adds: +0, which also turns -0 into +0.
    for (int32_t i = 0; i < kBlockFrames; ++i) {
      left[i] = 0.0f + dl[i];
      right[i] = 0.0f + dr[i];
    }
  }
  // Left then right, each in place, in one interleaved pass.
  OutputCompressor::processPair(compressor_left_, compressor_right_, BlockOut(left, kBlockFrames),
                                BlockOut(right, kBlockFrames));
  if (send != nullptr) {
    if (const float gain = reverbSendGain(); gain > 0.0f) {
      for (int32_t i = 0; i < kBlockFrames; ++i) send[i] += clean[i] * gain;
    }
  }
  return 0;
}

}  // namespace velto
