#pragma once

#include <cstdint>
#include <memory>

#include "binaural/AnechoicStereo.h"
#include "binaural/HrirSet.h"
#include "conditioning/AirAbsorber.h"
#include "conditioning/BlurFilter.h"
#include "conditioning/DirectEqualizer.h"
#include "conditioning/SpectralMask.h"
#include "data/HrirTable.h"
#include "data/ReverbResponse.h"
#include "dsp/AudioBlock.h"
#include "dsp/PartitionedConvolver.h"
#include "engine/EngineConstants.h"
#include "engine/OutputCompressor.h"
#include "reverb/ReverbStereo.h"

namespace velto {

// The per-source engine: owns every stage, the working blocks and the
// settings, and runs the fixed block pipeline
//   input -> mask -> [blur] -> [air] -> EQ -> HRIR pair --+--> mix -> compressors
//   input -> [reverb] x gain ----------------------------+
// Flags only skip stages. Everything is allocated at construction except the
// blur stage (first switch-on) and the equaliser's section list; the block's
// working arrays are on the stack.
class SpatialAudioProcessor {
 public:
  // Throws std::bad_alloc (an AllocationFailure naming a stage's array that
  // could not be had), also when the shared tables could not be built; what
  // was built so far is released. The engine renders the direct sound with
  // the built-in HRIR set, or with the set it is given (a listener's own,
  // which a front end makes from a SOFA file): read-only, shared by every
  // engine built on it, held until the engine is destroyed. Nothing else
  // depends on the set.
  SpatialAudioProcessor();
  explicit SpatialAudioProcessor(std::shared_ptr<const HrirSet> hrirs);
  // The read-only tables every instance shares (transform setups, windows,
  // the room's spectra, the built-in HRIR set and its cell map) are built while the library that
  // holds the engine loads, and each instance holds them until it is
  // destroyed, so none is freed while an instance may read it, and no
  // instance takes a lock for them. This builds them if loading has not yet
  // (a caller's own static initialiser); false when one could not be built.
  static bool loadSharedTables();
  SpatialAudioProcessor(const SpatialAudioProcessor&) = delete;
  SpatialAudioProcessor& operator=(const SpatialAudioProcessor&) = delete;

  // Samples from an input block to the direct path's output, and after an
  // input's last sample in which its output may still sound: dry, with
  // blur, and with the reverberation (engine/EngineConstants.h). A
  // switched-off stage adds no tail: it is not heard at all.
  static constexpr int32_t kDirectLatencyFrames = tuning::kDirectLatencyFrames;
  static constexpr int32_t kDirectRingOutFrames = tuning::kDryRingOutFrames;
  static constexpr int32_t kBlurRingOutFrames = tuning::kBlurRingOutFrames;
  static constexpr int32_t kRingOutFrames = tuning::kRingOutFrames;
  // The ring-out of this engine as set now, and of one given these switches.
  int32_t ringOutFrames() const { return ringOutFramesFor(reverb_enabled_, blur_enabled_, reverb_gain_); }
  static int32_t ringOutFramesFor(bool reverb, bool blur, float reverb_gain) {
    if (reverbRunsWith(reverb, blur, reverb_gain)) return kRingOutFrames;
    return blur ? kBlurRingOutFrames : kDirectRingOutFrames;
  }

  int32_t setPosition(float azimuth, float elevation);
  int32_t setDistance(float distance);
  int32_t setMaskAngle(float angle);
  int32_t setReverbGain(float gain);
  // Switch ids of setFlag and getFlag, numbered as the host numbers them.
  static constexpr int32_t kReverbFlag = 0;
  static constexpr int32_t kBlurFlag = 1;
  static constexpr int32_t kAirAbsorbFlag = 2;
  int32_t setFlag(int32_t id, bool on);
  bool getFlag(int32_t id) const;
  // Builds the blur stage now, switched off, so that a later switch-on
  // allocates nothing (a host that may switch it from its audio thread).
  // Throws std::bad_alloc and then leaves the stage unbuilt.
  void prepareBlur();

  // The HRIR set from the next block on (AnechoicStereo::swapHrirs): the
  // direction's new record crossfades in; the set in use comes back through
  // hrirs for the caller to release off the audio thread. Allocates nothing.
  void swapHrirs(std::shared_ptr<const HrirSet>& hrirs) { anechoic_.swapHrirs(hrirs); }
  const std::shared_ptr<const HrirSet>& hrirs() const { return anechoic_.hrirs(); }

  // The weight of the last block's input in the room: what the reverb
  // scales its output by (its distance law's gain) times the reverberation
  // gain, or 0 where the reverb is skipped (off, blur on, the gain at or
  // below 1e-4).
  float reverbSendGain() const;

  // Renders one block; -1 for a null array or frames != kBlockFrames, and
  // then nothing is written. input may alias left or right.
  int32_t process(const float* input, float* left, float* right, int32_t frames);
  // The block for a room shared by many engines (a conference's): the
  // reverberation is not rendered here; the block's sanitised input,
  // weighted by reverbSendGain(), is added to send instead, and the output
  // is the compressed direct path alone.
  int32_t processSendingReverb(const float* input, float* left, float* right, int32_t frames, BlockOut send);

  // Starts the stream again: the engine is then what a new one is after
  // being given the settings in force, each once. Every history, delay
  // line, overlap, tail and compressor envelope is emptied; the settings
  // (direction, distance, mask angle, reverberation gain, switches) stay,
  // and what a new engine does with them happens again: the head response
  // crossfades from the frontal record to the direction set, the direct
  // path's gain glides from 1 m toward the distance, the reverberation's
  // gain takes the one step its distance setter takes, and the reverb fades
  // in from silence. (The air absorber keeps the shelf of the distance it
  // last accepted, within 0.1 to 50 m.) Allocates nothing and takes no
  // lock: a restart on the audio thread.
  void reset();

 private:
  // One block; send: where the sanitised input goes for a shared room (the
  // engine's own room then skipped), or none.
  int32_t render(const float* input, float* left, float* right, int32_t frames, float* send);
  bool reverbRuns() const { return reverbRunsWith(reverb_enabled_, blur_enabled_, reverb_gain_); }
  // Blur excludes the reverberation; a gain at or below the floor skips it.
  static bool reverbRunsWith(bool reverb, bool blur, float reverb_gain) {
    return reverb && !blur && static_cast<double>(reverb_gain) > tuning::kReverbGainFloor;
  }

  int32_t sample_rate_ = kSampleRate;
  bool blur_enabled_ = false;
  bool reverb_enabled_ = false;
  bool air_absorb_enabled_ = true;
  float reverb_gain_ = 1.0f;
  // The stages, in processing order. None refers to another or to anything
  // they share, so they are built and released in any order (here the
  // declaration's). The blur stage alone is optional: built on the first
  // switch-on (or prepareBlur) and kept from then on.
  SpectralMask mask_overlap_;
  std::unique_ptr<BlurFilter> blur_;
  AirAbsorber air_absorb_;
  DirectEqualizer direct_eq_;
  AnechoicStereo anechoic_;
  ReverbStereo reverb_;
  OutputCompressor compressor_left_;
  OutputCompressor compressor_right_;
};

}  // namespace velto
