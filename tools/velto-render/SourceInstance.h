#pragma once

#include <cstdint>

#include "SourceRenderer.h"
#include "session/SettingsHandOver.h"
#include "velto/spatial_audio.h"

namespace velto::render {

// One module instance, driven through velto/spatial_audio.h like any host,
// its settings handed over as every front end hands them to the engine
// (session::SettingsHandOver): only what changed since the block before,
// the distance every block while the reverb is on.
class SourceInstance final : public SourceRenderer {
 public:
  // callback: the module's, owned by the loaded library, which must outlive this.
  explicit SourceInstance(TrelModuleCallback callback);
  ~SourceInstance();
  SourceInstance(const SourceInstance&) = delete;
  SourceInstance& operator=(const SourceInstance&) = delete;

  void apply(const session::SourceSettings& settings) override { hand_over_.apply(settings, *this); }
  void process(const float* input, float* left, float* right) override;

  // The engine's setters as commands; a refusal throws RenderError.
  void setFlag(int32_t id, bool on);
  void setDistance(float distance_m);
  void setMaskAngle(float angle_deg);
  void setReverbGain(float gain);
  void setPosition(float azimuth_deg, float elevation_deg);

 private:
  TrelModuleCallback callback_;  // not owned
  VeltoInstance* instance_ = nullptr;
  session::SettingsHandOver hand_over_;
};

}  // namespace velto::render
