/*
 * Passes one source's settings and audio to its module instance and turns a result other than
 * VELTO_OK into a RenderError, so callers handle no result codes. apply compares the new state
 * with the fields that hold the last one sent and issues commands for the differences. Settings
 * and audio go in separate calls, so a block's state has to be applied before its process.
 */
#include "SourceInstance.h"

#include <string>

#include "RenderError.h"
#include "Scene.h"

namespace velto::render {

namespace {

void expect(VeltoResult result, const char* what) {
  if (result != VELTO_OK) {
    throw RenderError(std::string("the module refused ") + what + ": " + velto_result_text(result));
  }
}

}  // namespace

// When creation fails, the throw leaves the constructor, so the destructor does not run and
// velto_destroy is not called.
SourceInstance::SourceInstance(TrelModuleCallback callback) : callback_(callback) {
  const VeltoResult result = velto_create(callback_, &instance_);
  if (result != VELTO_OK) {
    throw RenderError(std::string("the module could not create an instance: ") + velto_result_text(result));
  }
}

SourceInstance::~SourceInstance() { velto_destroy(callback_, instance_); }

void SourceInstance::apply(const SourceState& s) {
  // The first call sends everything, even values equal to the fields' initial ones: an azimuth of
  // 0 matches azimuth_ yet still goes out.
  const bool all = !sent_anything_;
  if (all || s.azimuth != azimuth_ || s.elevation != elevation_) {
    expect(velto_set_position(callback_, instance_, s.azimuth, s.elevation), "a direction");
    azimuth_ = s.azimuth;
    elevation_ = s.elevation;
  }
  // The reverb's gain follows the distance by one step per distance command
  // it accepts, so while it sounds the distance is sent every block (a still
  // source at 10 m reaches its -9 dB reverb level only that way).
  if (all || s.distance != distance_ || s.reverb) {
    expect(velto_set_distance(callback_, instance_, s.distance), "a distance");
    distance_ = s.distance;
  }
  if (all || s.mask_angle != mask_angle_) {
    expect(velto_set_mask_angle(callback_, instance_, s.mask_angle), "a mask angle");
    mask_angle_ = s.mask_angle;
  }
  if (all || s.reverb_gain != reverb_gain_) {
    expect(velto_set_reverb_gain(callback_, instance_, s.reverb_gain), "a reverb gain");
    reverb_gain_ = s.reverb_gain;
  }
  const auto sendFlag = [this](FeatureFlag flag, bool on) {
    expect(velto_set_flag(callback_, instance_, flag, on ? 1 : 0), "a switch");
  };
  if (all || s.reverb != reverb_) sendFlag(VELTO_FLAG_REVERB, reverb_ = s.reverb);
  if (all || s.blur != blur_) sendFlag(VELTO_FLAG_BLUR, blur_ = s.blur);
  if (all || s.air_absorption != air_absorption_) sendFlag(VELTO_FLAG_AIR_ABSORB, air_absorption_ = s.air_absorption);
  // Set last: if a command of the first call throws, this stays false and the next call sends the
  // whole state again.
  sent_anything_ = true;
}

void SourceInstance::process(const float* input, float* left, float* right) {
  expect(velto_process(callback_, instance_, input, left, right), "a block");
}

}  // namespace velto::render
