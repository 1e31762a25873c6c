// Built twice: VELTO_BENCH_API names the Api this copy defines, and the
// reference copy is compiled with the module's namespace renamed.
#include "PipelineApi.h"

#include <algorithm>

#include "binaural/AnechoicStereo.h"
#include "conditioning/AirAbsorber.h"
#include "conditioning/BlurFilter.h"
#include "conditioning/DirectEqualizer.h"
#include "conditioning/SpectralMask.h"
#include "dsp/AudioBlock.h"
#include "dsp/DenormalGuard.h"
#include "engine/EngineConstants.h"
#include "engine/OutputCompressor.h"
#include "engine/SpatialAudioProcessor.h"
#include "reverb/ReverbStereo.h"
#include "velto/spatial_audio_extension.h"

namespace velto_bench {
namespace {

// The whole-pipeline runner and the single-stage runners share these values, so a stage timed
// alone works at the same place as it does in the full chain.
constexpr float kAzimuthDeg = 20.0f;   // front zone
constexpr float kElevationDeg = 0.0f;
constexpr float kDistanceM = 2.0f;
constexpr float kMoveStepDeg = 1.0f;   // per block while moving
// The processor's own stage settings.
using velto::tuning::kBlurLength;
using velto::tuning::kBlurSigma;

// Only the pointer is passed, so the caller's buffer must hold at least VELTO_BLOCK_FRAMES
// samples; the same holds for out().
velto::BlockIn in(const float* input) { return velto::BlockIn(input, VELTO_BLOCK_FRAMES); }
velto::BlockOut out(float* output) { return velto::BlockOut(output, VELTO_BLOCK_FRAMES); }

class PipelineRunner : public Runner {
 public:
  // kDefault and kMoving configure the processor alike, with reverb and blur off; they differ only
  // in moving_, which makes process() shift the source before each block.
  explicit PipelineRunner(Scene scene) : moving_(scene == Scene::kMoving) {
    processor_.setPosition(kAzimuthDeg, kElevationDeg);
    processor_.setDistance(kDistanceM);
    processor_.setFlag(VELTO_FLAG_AIR_ABSORB, true);
    processor_.setFlag(VELTO_FLAG_REVERB, scene == Scene::kReverb);
    processor_.setFlag(VELTO_FLAG_BLUR, scene == Scene::kBlur);
  }
  void process(const float* input, float* left, float* right) override {
    if (moving_) {
      azimuth_ += kMoveStepDeg;
      // The step is far below 360, so one subtraction is enough to keep the azimuth in [0, 360).
      // Starting at 20, the 340th block reaches 360 and is rendered at 0.
      if (azimuth_ >= 360.0f) azimuth_ -= 360.0f;
      processor_.setPosition(azimuth_, kElevationDeg);
    }
    // As the host callback runs every block.
    const velto::DenormalGuard guard;
    // The guard above has to be alive during this call, so it is a named local that lasts until
    // the function returns.
    processor_.process(input, left, right, VELTO_BLOCK_FRAMES);
  }

 private:
  velto::SpatialAudioProcessor processor_;
  bool moving_;
  // Starts where the constructor placed the source, so the first moving block goes from 20 to 21
  // degrees without a jump.
  float azimuth_ = kAzimuthDeg;
};

class AnechoicRunner : public Runner {
 public:
  AnechoicRunner() : stage_(VELTO_SAMPLE_RATE) {
    stage_.setPosition(kAzimuthDeg, kElevationDeg);
    stage_.setDistance(kDistanceM);
  }
  void process(const float* input, float* left, float* right) override {
    const velto::DenormalGuard guard;
    stage_.process(in(input), out(left), out(right));
  }

 private:
  velto::AnechoicStereo stage_;
};

class ReverbRunner : public Runner {
 public:
  ReverbRunner() : stage_(VELTO_SAMPLE_RATE) {
    stage_.setEnabled(true);
    stage_.setDistance(kDistanceM);
  }
  void process(const float* input, float* left, float* right) override {
    const velto::DenormalGuard guard;
    stage_.process(in(input), out(left), out(right));
  }

 private:
  velto::ReverbStereo stage_;
};

// The conditioning stages work on the mono source; the right block is unused.
class MaskRunner : public Runner {
 public:
  // No mask is set on the stage, so it runs in its default state, which the benchmark report lists
  // as the flat mask.
  void process(const float* input, float* left, float*) override {
    const velto::DenormalGuard guard;
    stage_.process(in(input), out(left));
  }

 private:
  velto::SpectralMask stage_;
};

class BlurRunner : public Runner {
 public:
  BlurRunner() : stage_(kBlurLength, kBlurSigma) {}
  void process(const float* input, float* left, float*) override {
    const velto::DenormalGuard guard;
    stage_.process(in(input), out(left));
  }

 private:
  velto::BlurFilter stage_;
};

class AirRunner : public Runner {
 public:
  AirRunner() { stage_.setDistance(kDistanceM); }
  void process(const float* input, float* left, float*) override {
    const velto::DenormalGuard guard;
    stage_.process(in(input), out(left));
  }

 private:
  velto::AirAbsorber stage_;
};

class EqRunner : public Runner {
 public:
  EqRunner() { stage_.setDirection(kAzimuthDeg, kElevationDeg); }
  void process(const float* input, float* left, float*) override {
    const velto::DenormalGuard guard;
    stage_.process(in(input), out(left));
  }

 private:
  velto::DirectEqualizer stage_;
};

class CompressorRunner : public Runner {
 public:
  CompressorRunner()
      : left_(VELTO_SAMPLE_RATE, &velto::tuning::kCompressor), right_(VELTO_SAMPLE_RATE, &velto::tuning::kCompressor) {}
  void process(const float* input, float* left, float* right) override {
    const velto::DenormalGuard guard;
    // processPair() is given no input block and works in place on the two outputs. Without these
    // copies it would compress whatever the previous call left there.
    std::copy_n(input, VELTO_BLOCK_FRAMES, left);
    std::copy_n(input, VELTO_BLOCK_FRAMES, right);
    velto::OutputCompressor::processPair(left_, right_, out(left), out(right));
  }

 private:
  // One compressor per ear, each built from the same tuning; they are processed together as a
  // pair.
  velto::OutputCompressor left_;
  velto::OutputCompressor right_;
};

std::unique_ptr<Runner> makePipeline(Scene scene) { return std::make_unique<PipelineRunner>(scene); }

// Each call builds a fresh runner with its own state. Every Stage has a case, so null comes back
// only for a value outside the enum; registerBenchmarks() skips a stage that yields null.
std::unique_ptr<Runner> makeStage(Stage stage) {
  switch (stage) {
    case Stage::kMask: return std::make_unique<MaskRunner>();
    case Stage::kBlur: return std::make_unique<BlurRunner>();
    case Stage::kAir: return std::make_unique<AirRunner>();
    case Stage::kEq: return std::make_unique<EqRunner>();
    case Stage::kAnechoic: return std::make_unique<AnechoicRunner>();
    case Stage::kReverb: return std::make_unique<ReverbRunner>();
    case Stage::kCompressors: return std::make_unique<CompressorRunner>();
  }
  return nullptr;
}

}  // namespace

// A const at namespace scope has internal linkage by default; the extern declaration lets other
// files link to the object under whichever name the macro gives.
extern const Api VELTO_BENCH_API;
// The makers sit in the unnamed namespace, so the copies of this source can be linked together
// without clashing and are reached through these pointers. The initialisers follow the member
// order of Api: name, pipeline, stage.
const Api VELTO_BENCH_API{VELTO_BENCH_API_LABEL, makePipeline, makeStage};

}  // namespace velto_bench
