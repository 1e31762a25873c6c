#include "SourceInstance.h"

#include <string>

#include "BlockFormat.h"
#include "RenderError.h"
#include "Scene.h"

namespace velto::render {

namespace {

constexpr int32_t kCreated = 1;
constexpr int32_t kAccepted = 0;

void expect(int32_t result, int32_t wanted, const char* what) {
  if (result != wanted) {
    throw RenderError(std::string("the module refused ") + what + " (result " + std::to_string(result) + ")");
  }
}

}  // namespace

SourceInstance::SourceInstance(TrelModuleCallback callback) : callback_(callback) {
  Command command{op::kCreate, &handle_, nullptr, nullptr, nullptr, nullptr};
  if (callback_(nullptr, &command) != kCreated || handle_ == nullptr) {
    throw RenderError("the module could not create an instance");
  }
}

SourceInstance::~SourceInstance() {
  if (handle_ != nullptr) send(op::kDestroy);
}

int32_t SourceInstance::send(int32_t code, void* p0, void* p1, void* p2, void* p3) {
  Command command{code, handle_, p0, p1, p2, p3};
  return callback_(nullptr, &command);
}

void SourceInstance::sendFlag(int32_t id, bool on) {
  // The on/off slot holds the value itself, not an address.
  expect(send(op::kSetFlag, reinterpret_cast<void*>(static_cast<intptr_t>(id)),
              reinterpret_cast<void*>(static_cast<intptr_t>(on ? 1 : 0))),
         kAccepted, "a switch");
}

void SourceInstance::apply(const SourceState& s) {
  const bool all = !sent_anything_;
  if (all || s.azimuth != azimuth_ || s.elevation != elevation_) {
    float azimuth = s.azimuth, elevation = s.elevation;
    expect(send(op::kSetPosition, &azimuth, &elevation), kAccepted, "a direction");
    azimuth_ = s.azimuth;
    elevation_ = s.elevation;
  }
  // The reverb's gain follows the distance by one step per distance command
  // it accepts, so while it sounds the distance is sent every block (a still
  // source at 10 m reaches its -9 dB reverb level only that way).
  if (all || s.distance != distance_ || s.reverb) {
    float distance = s.distance;
    expect(send(op::kSetDistance, &distance), kAccepted, "a distance");
    distance_ = s.distance;
  }
  if (all || s.mask_angle != mask_angle_) {
    float angle = s.mask_angle;
    expect(send(op::kSetMaskAngle, &angle), kAccepted, "a mask angle");
    mask_angle_ = s.mask_angle;
  }
  if (all || s.reverb_gain != reverb_gain_) {
    float gain = s.reverb_gain;
    expect(send(op::kSetReverbGain, &gain), kAccepted, "a reverb gain");
    reverb_gain_ = s.reverb_gain;
  }
  if (all || s.reverb != reverb_) sendFlag(flag::kReverb, reverb_ = s.reverb);
  if (all || s.blur != blur_) sendFlag(flag::kBlur, blur_ = s.blur);
  if (all || s.air_absorption != air_absorption_) sendFlag(flag::kAirAbsorb, air_absorption_ = s.air_absorption);
  sent_anything_ = true;
}

void SourceInstance::process(const float* input, float* left, float* right) {
  int32_t frames = static_cast<int32_t>(kFrames);
  expect(send(op::kProcess, const_cast<float*>(input), left, right, &frames), kAccepted, "a block");
}

}  // namespace velto::render
