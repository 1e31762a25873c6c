#include "host/ModuleCallback.h"

#include <cstdio>

#include "dsp/AllocationFailure.h"
#include "dsp/AudioBlock.h"
#include "dsp/DenormalGuard.h"
#include "engine/SpatialAudioExtension.h"
#include "velto/spatial_audio_extension.h"

namespace velto {

// The public header repeats the engine's block and switch numbers for hosts; they must agree.
static_assert(VELTO_BLOCK_FRAMES == kBlockFrames && VELTO_SAMPLE_RATE == kSampleRate, "public block format differs");
static_assert(VELTO_FLAG_REVERB == SpatialAudioProcessor::kReverbFlag &&
                  VELTO_FLAG_BLUR == SpatialAudioProcessor::kBlurFlag &&
                  VELTO_FLAG_AIR_ABSORB == SpatialAudioProcessor::kAirAbsorbFlag,
              "public switch ids differ");
static_assert(VELTO_DIRECT_LATENCY_FRAMES == SpatialAudioProcessor::kDirectLatencyFrames,
              "public direct-path latency differs");
static_assert(VELTO_RING_OUT_FRAMES == tuning::kRingOutFrames && VELTO_DRY_RING_OUT_FRAMES == tuning::kDryRingOutFrames &&
                  VELTO_BLUR_RING_OUT_FRAMES == tuning::kBlurRingOutFrames,
              "public ring-out figures differ");

namespace {

constexpr int32_t kRejected = -1;
constexpr int32_t kNoHandle = 1;     // also the result of create and destroy
constexpr int32_t kCreated = 1;
constexpr int32_t kDestroyed = 1;

// The flag id is the slot's low four bytes; the on/off value is the whole slot.
int32_t slotLow32(const void* slot) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot)));
}

int32_t create(void* handle_address) {
  if (handle_address == nullptr) return kRejected;
  auto** handle = static_cast<SpatialAudioExtension**>(handle_address);
  *handle = nullptr;  // stays null when the allocation throws (ModuleCallback answers -1)
  *handle = new SpatialAudioExtension();
  return kCreated;
}

// Ops 1 to 4 read one float through param0 (and op 1 a second through param1).
bool readFloat(const void* address, float* value) {
  if (address == nullptr) return false;
  *value = *static_cast<const float*>(address);
  return true;
}

// The dispatch proper; it may throw std::bad_alloc (create, the blur's first switch-on).
int32_t dispatch(const ModuleCommand* cmd) {
  const int32_t op = cmd->op;
  if (op < VELTO_OP_CREATE || op > VELTO_OP_DESTROY) return kRejected;
  if (op == VELTO_OP_CREATE) return create(cmd->instance);

  auto* extension = static_cast<SpatialAudioExtension*>(cmd->instance);
  if (extension == nullptr) return kNoHandle;
  if (op == VELTO_OP_DESTROY) {
    delete extension;
    return kDestroyed;
  }
  SpatialAudioProcessor* processor = extension->processor();
  if (processor == nullptr) return kRejected;

  float a = 0.0f, b = 0.0f;
  switch (op) {
    case VELTO_OP_SET_POSITION:
      if (!readFloat(cmd->param0, &a) || !readFloat(cmd->param1, &b)) return kRejected;
      return processor->setPosition(a, b);
    case VELTO_OP_SET_DISTANCE:
      if (!readFloat(cmd->param0, &a)) return kRejected;
      return processor->setDistance(a);
    case VELTO_OP_SET_MASK_ANGLE:
      if (!readFloat(cmd->param0, &a)) return kRejected;
      return processor->setMaskAngle(a);
    case VELTO_OP_SET_REVERB_GAIN:
      if (!readFloat(cmd->param0, &a)) return kRejected;
      return processor->setReverbGain(a);
    case VELTO_OP_SET_FLAG:
      return processor->setFlag(slotLow32(cmd->param0), cmd->param1 != nullptr);
    case VELTO_OP_GET_FLAG:
      return processor->getFlag(slotLow32(cmd->param0)) ? 1 : 0;
    case VELTO_OP_PROCESS: {
      if (cmd->param3 == nullptr) return kRejected;
      const int32_t frames = *static_cast<const int32_t*>(cmd->param3);
      // Long silences drive filter states subnormal; the host's FP state is restored on return.
      const DenormalGuard denormal_guard;
      return processor->process(static_cast<const float*>(cmd->param0), static_cast<float*>(cmd->param1),
                                static_cast<float*>(cmd->param2), frames);
    }
    default:
      return kRejected;
  }
}

}  // namespace

int32_t ModuleCallback(void* /*context*/, void* command) noexcept {
  if (command == nullptr) return kRejected;
  // The caller is C: an exception reaching it would terminate the host. A
  // stage's array that could not be had is named as hosts have always read
  // it; the instance, or the blur, is then not built.
  try {
    return dispatch(static_cast<const ModuleCommand*>(command));
  } catch (const AllocationFailure& failure) {
    std::printf("[ERROR]: Failed NewMem %s\n", failure.member());
    return kRejected;
  } catch (...) {
    return kRejected;
  }
}

}  // namespace velto
