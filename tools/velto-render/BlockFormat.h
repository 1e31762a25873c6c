#pragma once

#include <cstdint>

#include "velto/spatial_audio_extension.h"

namespace velto::render {

// Every name velto-render takes from the public host header, in one place,
// so the rest of the tool does not depend on how the header spells them.

// The module's block format as typed constants (the public header's are
// enumerators, which do not mix with floating point).
inline constexpr int64_t kFrames = kBlockFrames;         // samples per block and channel
inline constexpr double kRateHz = kSampleRate;           // Hz
inline constexpr int kRateInt = kSampleRate;             // Hz, as libsndfile takes it
inline constexpr double kBlockSeconds = kFrames / kRateHz;

// The name the module registers under with libvelto-core.
inline constexpr const char* kRegisteredName = VELTO_SPATIAL_AUDIO_MODULE_NAME;

using Command = ModuleCommand;

// The command record's op codes and switch ids.
namespace op {
inline constexpr int32_t kCreate = kOpCreate;
inline constexpr int32_t kSetPosition = kOpSetPosition;
inline constexpr int32_t kSetDistance = kOpSetDistance;
inline constexpr int32_t kSetMaskAngle = kOpSetMaskAngle;
inline constexpr int32_t kSetReverbGain = kOpSetReverbGain;
inline constexpr int32_t kSetFlag = kOpSetFlag;
inline constexpr int32_t kProcess = kOpProcess;
inline constexpr int32_t kDestroy = kOpDestroy;
}  // namespace op

namespace flag {
inline constexpr int32_t kReverb = kFlagReverb;
inline constexpr int32_t kBlur = kFlagBlur;
inline constexpr int32_t kAirAbsorb = kFlagAirAbsorb;
}  // namespace flag

}  // namespace velto::render
