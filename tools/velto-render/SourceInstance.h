#pragma once

#include "velto/spatial_audio.h"

namespace velto::render {

struct SourceState;

// One module instance, driven through velto/spatial_audio.h like any host.
// Settings are sent only when they change (the distance also every block
// while the reverb is on), so a still dry source costs one command per block
// and no setting is sent twice in one block.
class SourceInstance {
 public:
  // callback: the module's, owned by the loaded library, which must outlive this.
  explicit SourceInstance(TrelModuleCallback callback);
  ~SourceInstance();
  SourceInstance(const SourceInstance&) = delete;
  SourceInstance& operator=(const SourceInstance&) = delete;

  // The setters for what differs from the last state sent.
  void apply(const SourceState& state);
  // One block of VELTO_BLOCK_FRAMES samples.
  void process(const float* input, float* left, float* right);

 private:
  TrelModuleCallback callback_;  // not owned
  VeltoInstance* instance_ = nullptr;
  bool sent_anything_ = false;
  float azimuth_ = 0, elevation_ = 0, distance_ = 0, mask_angle_ = 0, reverb_gain_ = 0;
  bool reverb_ = false, blur_ = false, air_absorption_ = true;
};

}  // namespace velto::render
