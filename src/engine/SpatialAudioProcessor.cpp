#include "engine/SpatialAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "binaural/AnechoicStereo.h"
#include "binaural/HrirDatabase.h"
#include "conditioning/AirAbsorber.h"
#include "conditioning/BlurFilter.h"
#include "conditioning/DirectEqualizer.h"
#include "conditioning/SpectralMask.h"
#include "dsp/AudioBlock.h"
#include "dsp/CrossfadeWindow.h"
#include "dsp/Prefetch.h"
#include "dsp/RealFft.h"
#include "dsp/SanitizeInput.h"
#include "engine/OutputCompressor.h"
#include "reverb/ReverbStereo.h"

namespace velto {

namespace {

constexpr double kReverbGainFloor = 1e-4;  // at or below it the reverb is skipped
constexpr float kMinDistance = 1.0f;       // metres; nearer sources are clamped
constexpr CompressorParams kCompressorParams{0.005f, 0.15f, 4.0f, -3.0f};
constexpr int32_t kMaskFftSize = 1024;
constexpr int32_t kBlurLength = 480;  // samples
constexpr float kBlurSigma = 50.0f;   // samples

}  // namespace

bool SpatialAudioProcessor::loadSharedTables() {
  bool loaded = loadEngineSetups();
  loaded = loadEngineCrossfadeWindow() && loaded;
  loaded = SpectralMask::loadSharedWindow() && loaded;
  loaded = ReverbRoom::loadSharedSpectra() && loaded;
  return HrirDatabase::load() && loaded;
}

SpatialAudioProcessor::SpatialAudioProcessor() : sample_rate_(kSampleRate) {
  reverb_ = std::make_unique<ReverbStereo>(sample_rate_);
  anechoic_ = std::make_unique<AnechoicStereo>(sample_rate_);
  compressor_left_ = std::make_unique<OutputCompressor>(sample_rate_, &kCompressorParams);
  compressor_right_ = std::make_unique<OutputCompressor>(sample_rate_, &kCompressorParams);
  direct_eq_ = std::make_unique<DirectEqualizer>();
  mask_overlap_ = std::make_unique<SpectralMask>(kMaskFftSize);
  air_absorb_ = std::make_unique<AirAbsorber>();
  // A stage that lost an allocation reports it and passes its input through;
  // an instance with one would render a different sound than it promises, so
  // create refuses it (the members built so far are released).
  if (!direct_eq_->complete() || !mask_overlap_->complete() || !air_absorb_->complete()) throw std::bad_alloc();
}

SpatialAudioProcessor::~SpatialAudioProcessor() {
  reverb_.reset();
  anechoic_.reset();
  compressor_left_.reset();
  compressor_right_.reset();
  direct_eq_.reset();
  mask_overlap_.reset();
  air_absorb_.reset();
  blur_.reset();
}

int32_t SpatialAudioProcessor::setPosition(float azimuth, float elevation) {
  // A non-finite azimuth has no direction; the bounds of the elevation are accepted.
  if (!std::isfinite(azimuth) || !(elevation >= -90.0f && elevation <= 90.0f)) return -1;
  direct_eq_->setDirection(azimuth, elevation);
  return anechoic_->setPosition(azimuth, elevation);
}

int32_t SpatialAudioProcessor::setDistance(float distance) {
  if (std::isnan(distance)) return -1;
  distance = std::max(distance, kMinDistance);
  anechoic_->setDistance(distance);
  reverb_->setDistance(distance);
  air_absorb_->setDistance(distance);
  return 0;
}

int32_t SpatialAudioProcessor::setMaskAngle(float angle) {
  mask_overlap_->setMaskAngle(angle);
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
      reverb_->setEnabled(on);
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
  if (blur_) return;
  auto blur = std::make_unique<BlurFilter>(kBlurLength, kBlurSigma);
  // An incomplete stage would pass the source through with blur reported on
  // and the reverb switched off by it: refused, and built again next time.
  if (!blur->complete()) throw std::bad_alloc();
  blur_ = std::move(blur);
}

void SpatialAudioProcessor::reset() {
  mask_overlap_->reset();
  if (blur_) blur_->reset();
  air_absorb_->reset();
  direct_eq_->reset();
  anechoic_->reset();
  reverb_->reset();
  compressor_left_->reset();
  compressor_right_->reset();
}

bool SpatialAudioProcessor::getFlag(int32_t id) const {
  switch (id) {
    case kReverbFlag: return reverb_enabled_;
    case kBlurFlag: return blur_enabled_;
    case kAirAbsorbFlag: return air_absorb_enabled_;
    default: return false;
  }
}

bool SpatialAudioProcessor::reverbRuns() const {
  return reverb_enabled_ && !blur_enabled_ && static_cast<double>(reverb_gain_) > kReverbGainFloor;
}

float SpatialAudioProcessor::reverbSendGain() const { return reverbRuns() ? reverb_->gain() * reverb_gain_ : 0.0f; }

int32_t SpatialAudioProcessor::process(const float* input, float* left, float* right, int32_t frames) {
  if (input == nullptr || left == nullptr || right == nullptr || frames != kBlockFrames) return -1;
  const bool reverb = reverbRuns() && !reverb_sent_;
  // The state this block touches, requested at once in processing order: an
  // instance served in turn among many finds it out of the caches.
  mask_overlap_->prefetchState();
  prefetch(compressor_left_.get(), sizeof(OutputCompressor));
  prefetch(compressor_right_.get(), sizeof(OutputCompressor));
  anechoic_->prefetchState();
  if (reverb) reverb_->prefetchState();

  // The block's working arrays are overwritten whole every block, so they
  // live on the stack: an instance keeps none of them, and a conference's
  // instances all work in the same few cache lines.
  //
  // Every stage reads the sanitised copy: one garbage sample from a decoder
  // must not live on in a filter history or tail. It also frees the stages
  // from input aliasing left or right.
  alignas(64) float clean[kBlockFrames];
  sanitizeInput(input, clean, kBlockFrames);

  // The mask writes nothing when it could not be built: silence then.
  alignas(64) float source[kBlockFrames];
  if (!mask_overlap_->process(clean, source, kBlockFrames)) std::fill_n(source, kBlockFrames, 0.0f);
  if (blur_enabled_ && blur_) blur_->process(source, source, kBlockFrames);
  direct_eq_->process(source, source, kBlockFrames, air_absorb_enabled_ ? air_absorb_.get() : nullptr);

  // The direct path goes straight into the host's arrays (the right ear
  // beside them when the host passes one array for both).
  alignas(64) float right_apart[kBlockFrames];
  float* direct_right = right == left ? right_apart : right;
  anechoic_->process(source, left, direct_right, kBlockFrames);

  const float* dl = left;
  const float* dr = direct_right;
  if (reverb) {
    alignas(64) float rl[kBlockFrames];
    alignas(64) float rr[kBlockFrames];
    reverb_->process(clean, rl, rr, kBlockFrames);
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
  OutputCompressor::processPair(*compressor_left_, left, *compressor_right_, right, kBlockFrames);
  return 0;
}

}  // namespace velto
