/* Public interface of the spatial-audio module for hosts.
 *
 * The module library exports no functions. Loading it registers the callback
 * under VELTO_SPATIAL_AUDIO_MODULE_NAME with libvelto-core; a host finds it
 * with trel_module_find and sends it one ModuleCommand per call. Each instance
 * renders one mono source of 480-sample blocks at 48 kHz to binaural stereo. */
#ifndef VELTO_SPATIAL_AUDIO_EXTENSION_H
#define VELTO_SPATIAL_AUDIO_EXTENSION_H

#include <stddef.h>
#include <stdint.h>

#define VELTO_SPATIAL_AUDIO_MODULE_NAME "velto_spatial_audio_extension"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kBlockFrames = 480,  /* samples per channel and command 7 */
  kSampleRate = 48000  /* Hz */
};

/* The op codes of ModuleCommand.op. "&" below means that the slot holds the
 * address of the value; the others hold the value itself.
 *   op                 instance        param0        param1      param2      param3          result
 *   kOpCreate          &handle         -             -           -           -               1; -1 if nothing was created
 *   kOpSetPosition     handle          &float az     &float el   -           -               0; -1 el outside [-90, 90]
 *   kOpSetDistance     handle          &float m      -           -           -               0
 *   kOpSetMaskAngle    handle          &float deg    -           -           -               0
 *   kOpSetReverbGain   handle          &float gain   -           -           -               0; -1 gain < 0
 *   kOpSetFlag         handle          flag id       on (!= 0)   -           -               0; 1 unknown id
 *   kOpGetFlag         handle          flag id       -           -           -               1 on, 0 off
 *   kOpProcess         handle          &in[480]      &left[480]  &right[480] &int32 frames   0; -1 rejected
 *   kOpDestroy         handle          -             -           -           -               1
 * A null handle gives 1 for ops 1 to 8; an unknown op -1. A null address in a
 * slot that is read through gives -1. */
typedef enum ModuleOp {
  kOpCreate = 0,
  kOpSetPosition = 1,
  kOpSetDistance = 2,
  kOpSetMaskAngle = 3,
  kOpSetReverbGain = 4,
  kOpSetFlag = 5,
  kOpGetFlag = 6,
  kOpProcess = 7,
  kOpDestroy = 8
} ModuleOp;

/* Switch ids of kOpSetFlag and kOpGetFlag. */
typedef enum FeatureFlag {
  kFlagReverb = 0,    /* default off */
  kFlagBlur = 1,      /* default off; silences the reverb while on */
  kFlagAirAbsorb = 2  /* default on */
} FeatureFlag;

/* One command, laid out by the host in its own memory. Each slot holds an
 * address or a value, as the op table says. */
typedef struct ModuleCommand {
  int32_t op;
  void* instance;
  void* param0;
  void* param1;
  void* param2;
  void* param3;
} ModuleCommand;

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(void*) == 8, "the command record needs 8-byte slots");
static_assert(offsetof(ModuleCommand, op) == 0);
static_assert(offsetof(ModuleCommand, instance) == 8);
static_assert(offsetof(ModuleCommand, param0) == 16);
static_assert(offsetof(ModuleCommand, param3) == 40);
static_assert(sizeof(ModuleCommand) == 48);
inline constexpr const char* kModuleName = VELTO_SPATIAL_AUDIO_MODULE_NAME;
#else
_Static_assert(sizeof(void*) == 8, "the command record needs 8-byte slots");
_Static_assert(offsetof(ModuleCommand, instance) == 8, "slot layout");
_Static_assert(offsetof(ModuleCommand, param3) == 40, "slot layout");
_Static_assert(sizeof(ModuleCommand) == 48, "record size");
#endif

#endif /* VELTO_SPATIAL_AUDIO_EXTENSION_H */
