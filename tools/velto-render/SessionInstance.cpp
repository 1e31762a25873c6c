#include "SessionInstance.h"

#include <utility>

#include "Scene.h"

namespace velto::render {

SessionInstance::SessionInstance(std::shared_ptr<const HrirSet> hrirs)
    : session_(session::BlurStage::kOnFirstUse, std::move(hrirs)) {}

void SessionInstance::apply(const SourceState& s) {
  session::SourceSettings& settings = session_.settings();
  settings.azimuth_deg = s.azimuth;
  settings.elevation_deg = s.elevation;
  settings.distance_m = s.distance;
  settings.mask_angle_deg = s.mask_angle;
  settings.reverb_gain = s.reverb_gain;
  settings.reverb = s.reverb;
  settings.blur = s.blur;
  settings.air_absorption = s.air_absorption;
}

void SessionInstance::process(const float* input, float* left, float* right) {
  session_.processBlock(input, left, right);
}

}  // namespace velto::render
