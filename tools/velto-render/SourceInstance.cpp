/*
 * Forwards one source's settings and audio blocks to a module instance, turning a refusal into a
 * RenderError. The instance lives as long as the object, from constructor to destructor. apply()
 * passes this object to the hand-over, which issues the setters, and process() then renders the
 * block with the settings in place.
 */
#include "SourceInstance.h"

#include <string>

#include "RenderError.h"
#include "session/Controls.h"

namespace velto::render {

// The table's switch ids are the module's.
static_assert(session::control("reverb").flag == VELTO_FLAG_REVERB &&
              session::control("blur").flag == VELTO_FLAG_BLUR &&
              session::control("air_absorption").flag == VELTO_FLAG_AIR_ABSORB);

namespace {

// The text in what completes "the module refused ...", so callers pass a noun phrase such as "a
// distance".
void expect(VeltoResult result, const char* what) {
  if (result != VELTO_OK) {
    throw RenderError(std::string("the module refused ") + what + ": " + velto_result_text(result));
  }
}

}  // namespace

SourceInstance::SourceInstance(TrelModuleCallback callback) : callback_(callback) {
  // A throw here skips the destructor, so velto_destroy runs only for an instance whose creation
  // succeeded.
  const VeltoResult result = velto_create(callback_, &instance_);
  if (result != VELTO_OK) {
    throw RenderError(std::string("the module could not create an instance: ") + velto_result_text(result));
  }
}

SourceInstance::~SourceInstance() { velto_destroy(callback_, instance_); }

void SourceInstance::setFlag(int32_t id, bool on) {
  expect(velto_set_flag(callback_, instance_, static_cast<FeatureFlag>(id), on ? 1 : 0), "a switch");
}

void SourceInstance::setDistance(float distance_m) {
  expect(velto_set_distance(callback_, instance_, distance_m), "a distance");
}

void SourceInstance::setMaskAngle(float angle_deg) {
  expect(velto_set_mask_angle(callback_, instance_, angle_deg), "a mask angle");
}

void SourceInstance::setReverbGain(float gain) {
  expect(velto_set_reverb_gain(callback_, instance_, gain), "a reverb gain");
}

void SourceInstance::setPosition(float azimuth_deg, float elevation_deg) {
  expect(velto_set_position(callback_, instance_, azimuth_deg, elevation_deg), "a direction");
}

void SourceInstance::process(const float* input, float* left, float* right) {
  expect(velto_process(callback_, instance_, input, left, right), "a block");
}

}  // namespace velto::render
