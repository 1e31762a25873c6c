#pragma once

#include <cstdint>

#include "velto/core.h"

namespace velto::render {

struct SourceState;

// One module instance, driven through the command record like any host does.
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

  // Commands 1 to 5 for what differs from the last state sent.
  void apply(const SourceState& state);
  // Command 7 on one block of kFrames samples.
  void process(const float* input, float* left, float* right);

 private:
  int32_t send(int32_t code, void* p0 = nullptr, void* p1 = nullptr, void* p2 = nullptr,
               void* p3 = nullptr);
  void sendFlag(int32_t id, bool on);

  TrelModuleCallback callback_;  // not owned
  void* handle_ = nullptr;
  bool sent_anything_ = false;
  float azimuth_ = 0, elevation_ = 0, distance_ = 0, mask_angle_ = 0, reverb_gain_ = 0;
  bool reverb_ = false, blur_ = false, air_absorption_ = true;
};

}  // namespace velto::render
