#pragma once

#include <cstdint>
#include <memory>

#include "data/HrirTable.h"
#include "data/ReverbResponse.h"
#include "dsp/AudioBlock.h"
#include "dsp/PartitionedConvolver.h"

namespace velto {

class AirAbsorber;
class AnechoicStereo;
class BlurFilter;
class DirectEqualizer;
class OutputCompressor;
class ReverbStereo;
class SpectralMask;

// The per-source engine: owns every stage, the working blocks and the
// settings, and runs the fixed block pipeline
//   input -> mask -> [blur] -> [air] -> EQ -> HRIR pair --+--> mix -> compressors
//   input -> [reverb] x gain ----------------------------+
// Flags only skip stages. Everything is allocated at construction except the
// blur stage (first switch-on) and the equaliser's section list; the block's
// working arrays are on the stack.
class SpatialAudioProcessor {
 public:
  // Throws std::bad_alloc, also when the shared tables could not be built;
  // what was built so far is released.
  SpatialAudioProcessor();
  // The read-only tables every instance shares (transform setups, windows,
  // the room's spectra, the HRIR cell map) are built while the library that
  // holds the engine loads, and each instance holds them until it is
  // destroyed, so none is freed while an instance may read it, and no
  // instance takes a lock for them. This builds them if loading has not yet
  // (a caller's own static initialiser); false when one could not be built.
  static bool loadSharedTables();
  ~SpatialAudioProcessor();
  SpatialAudioProcessor(const SpatialAudioProcessor&) = delete;
  SpatialAudioProcessor& operator=(const SpatialAudioProcessor&) = delete;

  // Samples from an input block to the direct path's output: the mask's
  // one-block frame and the convolvers' staging delay (480 mod 128), before
  // the HRIR's own onset and without the blur's 239.5.
  static constexpr int32_t kDirectLatencyFrames = kBlockFrames + kBlockFrames % kPartitionSize;
  // Samples after an input's last sample in which its output may still
  // sound: the reverberation's staging delay and response, longer than the
  // direct path's delay with its head response and the blur's 480 taps.
  static constexpr int32_t kRingOutFrames = kBlockFrames % kPartitionSize + data::kReverbResponseFrames;
  static_assert(kRingOutFrames >= kDirectLatencyFrames + data::kHrirTaps + kBlockFrames);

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

  // A room shared by many engines (a conference's): while on, the
  // reverberation is not rendered here; the block's input goes to the
  // shared room instead, weighted by reverbSendGain(), and the output is
  // the compressed direct path alone. Off by default; reset() keeps it.
  void setReverbSent(bool on) { reverb_sent_ = on; }
  // The weight of the last block's input in the room: what the reverb
  // scales its output by (its distance law's gain) times the reverberation
  // gain, or 0 where the reverb is skipped (off, blur on, the gain at or
  // below 1e-4).
  float reverbSendGain() const;

  // Renders one block; -1 for a null array or frames != kBlockFrames, and
  // then nothing is written. input may alias left or right.
  int32_t process(const float* input, float* left, float* right, int32_t frames);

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
  bool reverbRuns() const;

  std::unique_ptr<AnechoicStereo> anechoic_;
  std::unique_ptr<ReverbStereo> reverb_;
  std::unique_ptr<OutputCompressor> compressor_left_;
  std::unique_ptr<OutputCompressor> compressor_right_;
  std::unique_ptr<SpectralMask> mask_overlap_;
  std::unique_ptr<BlurFilter> blur_;  // built on the first switch-on, kept from then on
  std::unique_ptr<AirAbsorber> air_absorb_;
  int32_t sample_rate_;
  bool blur_enabled_ = false;
  bool reverb_enabled_ = false;
  bool air_absorb_enabled_ = true;
  bool reverb_sent_ = false;
  float reverb_gain_ = 1.0f;
  std::unique_ptr<DirectEqualizer> direct_eq_;
};

}  // namespace velto
