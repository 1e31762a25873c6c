#pragma once

#include <cstdint>

#include "velto/spatial_audio_extension.h"

namespace velto::render {

// Every name velto-render takes from the public host header, in one place,
// so the rest of the tool does not depend on how the header spells them.

// The module's block format as typed constants.
inline constexpr int64_t kFrames = VELTO_BLOCK_FRAMES;         // samples per block and channel
inline constexpr double kRateHz = VELTO_SAMPLE_RATE;         // Hz
inline constexpr int kRateInt = VELTO_SAMPLE_RATE;           // Hz, as libsndfile takes it
inline constexpr double kBlockSeconds = kFrames / kRateHz;

// The name the module registers under with libvelto-core.
inline constexpr const char* kRegisteredName = VELTO_SPATIAL_AUDIO_MODULE_NAME;

using Command = ModuleCommand;

// The command record's op codes and switch ids.
namespace op {
inline constexpr int32_t kCreate = VELTO_OP_CREATE;
inline constexpr int32_t kSetPosition = VELTO_OP_SET_POSITION;
inline constexpr int32_t kSetDistance = VELTO_OP_SET_DISTANCE;
inline constexpr int32_t kSetMaskAngle = VELTO_OP_SET_MASK_ANGLE;
inline constexpr int32_t kSetReverbGain = VELTO_OP_SET_REVERB_GAIN;
inline constexpr int32_t kSetFlag = VELTO_OP_SET_FLAG;
inline constexpr int32_t kProcess = VELTO_OP_PROCESS;
inline constexpr int32_t kDestroy = VELTO_OP_DESTROY;
}  // namespace op

namespace flag {
inline constexpr int32_t kReverb = VELTO_FLAG_REVERB;
inline constexpr int32_t kBlur = VELTO_FLAG_BLUR;
inline constexpr int32_t kAirAbsorb = VELTO_FLAG_AIR_ABSORB;
}  // namespace flag

}  // namespace velto::render
