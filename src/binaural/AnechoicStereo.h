#pragma once

#include <cstdint>
#include <memory>

#include "binaural/HrirSet.h"
#include "dsp/AudioBlock.h"
#include "dsp/BlockStager.h"
#include "dsp/DistanceGain.h"
#include "dsp/PartitionedConvolver.h"

namespace velto {

// The direct sound for headphones: the mono source through the left- and
// right-ear responses of the stored record serving the current direction,
// each ear on its own crossfading convolver, scaled by the inverse-distance
// law stepped once per block. The direction lives only in the loaded responses.
class AnechoicStereo {
 public:
  // Loads the frontal record of the HRIR set, which the renderer holds
  // until it is destroyed; throws std::bad_alloc, also for a null set.
  explicit AnechoicStereo(int32_t sample_rate, std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn());

  // Reloads both ears and restarts both fades, also for the same direction.
  void setPosition(float azimuth, float elevation);
  // Accepts d > 0.5 (reached gradually through the gain); otherwise prints
  // the invalid-distance message and returns -1.
  int32_t setDistance(float distance);
  // The input may be one of the outputs.
  void process(BlockIn input, BlockOut left, BlockOut right);

  // Back to the state of a new renderer given the same direction and
  // distance: no input heard; the crossfade from the frontal record a new
  // one loads to the direction set (or, with none set, the fade in of the
  // frontal record) starts again; the gain starts again from 1 m and glides
  // toward the distance. Allocates nothing.
  void reset();

  // Renders with another set from the next block on: the current
  // direction's record in it crossfades in over 256 samples, as a direction
  // change does. The set in use comes back through hrirs, so that whoever
  // handed the new one in releases the old one: the last owner frees
  // megabytes of records, which an audio thread must not. Allocates
  // nothing; a null hrirs changes nothing.
  void swapHrirs(std::shared_ptr<const HrirSet>& hrirs);
  const std::shared_ptr<const HrirSet>& hrirs() const { return hrirs_; }

  // Requests what process touches (see dsp/Prefetch.h).
  void prefetchState() const;

  float distance() const { return distance_; }
  float gain() const { return gain_; }

 private:
  void loadResponses();

  float distance_ = 1.0f;
  float gain_ = 1.0f;
  bool position_set_ = false;  // a direction replaced the frontal record loaded at construction
  // The direction set last, for a new set's record of it (swapHrirs).
  float azimuth_deg_ = 0.0f;
  float elevation_deg_ = 0.0f;
  DistanceGain distance_gain_;
  // Both ears hear the same input: one stager holds it and makes its spectra
  // once for the two convolvers, and holds both ears' outputs.
  BlockStager stager_;
  PartitionedConvolver left_;
  PartitionedConvolver right_;
  std::unique_ptr<float[]> hrir_buffer_;  // left taps 0..99, right 100..199
  std::shared_ptr<const HrirSet> hrirs_;  // read only in setPosition and the constructor
};

}  // namespace velto
