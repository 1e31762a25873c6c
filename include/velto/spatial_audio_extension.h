/* Public interface of the spatial-audio module for hosts.
 *
 * The module library exports no functions. Loading it (dlopen) registers one
 * callback under VELTO_SPATIAL_AUDIO_MODULE_NAME with libvelto-core; a host
 * finds it with trel_module_find (velto/core.h) and sends it one ModuleCommand
 * per call: callback(context, &command), where context is never read (pass
 * NULL) and the result is the op's int32 result below. Each instance
 * renders one mono source, VELTO_BLOCK_FRAMES samples at VELTO_SAMPLE_RATE
 * per block, to binaural stereo for headphones.
 *
 * velto/spatial_audio.h wraps every command in a typed function; a host that
 * lays the record out itself follows the contract below.
 *
 * Names. Every name here starts with VELTO_, Velto or is one of ModuleCommand,
 * ModuleOp and FeatureFlag. The earlier spelling (kBlockFrames, kSampleRate,
 * kOpCreate ... kOpDestroy, kFlagReverb, kFlagBlur, kFlagAirAbsorb) is
 * declared as well when the host defines VELTO_UNPREFIXED_NAMES before
 * including this header.
 *
 * ---------------------------------------------------------------------------
 * The command record
 *
 *   op        int32   the op code (ModuleOp), padded to a pointer's size
 *   instance  void*   op 0: the address of the host's handle variable (void*),
 *                     which receives the new handle; ops 1 to 8: the handle
 *   param0-3  void*   each, an address or a value as the op table says
 *
 * Every slot is pointer-sized: six of 8 bytes (48) on 64-bit targets, six
 * of 4 bytes (24) on 32-bit ones.
 *
 * The module never writes the record. It writes only through the handle
 * address (op 0) and the two output blocks (op 7).
 *
 * ---------------------------------------------------------------------------
 * Ops. "&" means the slot holds the address of the value; the module reads
 * the value through it during the call and keeps no pointer afterwards.
 *
 * 0 VELTO_OP_CREATE        instance = &handle
 *     Builds an instance with every default below and stores its handle.
 *     Result 1: created. -1: out of memory or a null handle address; the
 *     handle variable is then null. Allocates.
 *
 * 1 VELTO_OP_SET_POSITION  param0 = &float azimuth, param1 = &float elevation
 *     Degrees. Azimuth 0 is straight ahead and grows towards the listener's
 *     left: 90 left, 180 behind, 270 right; any finite value, wrapped into
 *     [0, 360). Elevation from -90 (below) to +90 (above), bounds included.
 *     A fresh instance renders from straight ahead, (0, 0), but without the
 *     direction equaliser, which only op 1 designs: sending (0, 0) to it
 *     changes the sound (the front zone's sections lift noise by 2.2 dB).
 *     The HRIR pair comes from the one-degree grid, a fraction of 0.1
 *     degree or more rounding up (away from 0 for the elevation: 10.1 uses
 *     11, 10.05 uses 10, -10.1 uses -11), and is crossfaded in over 256
 *     samples, starting with the next block. The grid has 359 azimuth
 *     columns, 0 to 358 degrees: 359 degrees is served by column 0, and an
 *     azimuth that rounds up to 360 (359.1 and above) by column 1.
 *     Result 0: accepted. -1: elevation outside [-90, 90], a non-finite
 *     azimuth or a null address; the instance keeps its direction.
 *     At most one position per block: a second op 1 between two blocks starts
 *     the crossfade from a response that was never heard, which clicks.
 *     Collapse a host's updates to the last one before each op 7.
 *     Head tracking: the module knows no head. Turn the source's direction
 *     into the head's frame before each op 1: with the head's yaw y (left
 *     positive) and pitch p (nose up positive), a = azimuth - y, and
 *       x = cos(el) cos(a),  s = cos(el) sin(a),  z = sin(el)
 *       x' = x cos(p) + z sin(p),  z' = z cos(p) - x sin(p)
 *       azimuth' = atan2(s, x'),  elevation' = asin(z')
 *     Subtracting the pitch from the elevation is right only straight ahead:
 *     a source behind, (180, 0), is at elevation +30 for a head pitched up
 *     by 30 degrees, and one at (90, 0) stays at 0.
 *
 * 2 VELTO_OP_SET_DISTANCE  param0 = &float distance
 *     Metres, default 1. Values below 1 (0 and negatives included) are
 *     clamped to 1; there is no upper bound. +infinity is accepted: it
 *     silences the direct path only, which glides to silence by itself,
 *     while the reverberation moves one step towards silence per op 2, as
 *     for any distance (below). Result 0; -1 for NaN or a null address, and
 *     the instance keeps its distance.
 *     The direct path's gain (1/distance, at most 1) glides towards its
 *     target by itself, one step per block, each step closing 0.95 % of
 *     the remaining gap: after 480 blocks (4.8 s) 1 % of the change
 *     remains, after 72 blocks half of it. The reverberation's gain (1/sqrt(distance)) moves one
 *     such step per accepted op 2 and stays where it is between them: a host
 *     that wants the reverberation to follow a distance sends the distance
 *     every block. The air-absorption shelf is redesigned at once for
 *     distances up to 50 m; farther ones keep the last shelf.
 *
 * 3 VELTO_OP_SET_MASK_ANGLE  param0 = &float angle
 *     Degrees, any finite value, folded into [0, 180]; default 180, which
 *     leaves the spectrum flat; 0 masks most. Takes effect with the next
 *     block, at once. Result 0 (a non-finite angle keeps the mask);
 *     -1 for a null address.
 *     180 skips the mask's transform pair, an identity but for its
 *     rounding: the output differs from running the pair by at most 1.2e-5
 *     of its peak behind the listener (azimuths 162 to 198, where the
 *     direction equaliser lifts the rounding) and about 1e-6 elsewhere, and
 *     once the angle leaves 180 the filters' and compressors' states carry
 *     that difference for up to 2.5 s.
 *
 * 4 VELTO_OP_SET_REVERB_GAIN  param0 = &float gain
 *     Linear weight of the reverberation in the mix, [0, 1], default 1.
 *     Above 1 is clamped to 1; at or below 1e-4 the reverb is skipped.
 *     Result 0; -1 for a negative gain, NaN or a null address, and the gain
 *     keeps its value. Takes effect with the next block, unsmoothed.
 *
 * 5 VELTO_OP_SET_FLAG  param0 = flag id (value: the slot's low 4 bytes),
 *                      param1 = on (value: the whole slot, non-zero is on)
 *     VELTO_FLAG_REVERB     0  default off. The room reverberation, added
 *                              beside the direct path.
 *     VELTO_FLAG_BLUR       1  default off. Blurs the source; while on, the
 *                              reverberation is skipped (the reverb flag
 *                              still reads back as set). The first switch-on
 *                              allocates the blur stage.
 *     VELTO_FLAG_AIR_ABSORB 2  default on. A high shelf deepening with distance.
 *     Takes effect with the next block. Result 0: set. 1: unknown flag id,
 *     nothing changed. -1: the blur stage could not be allocated; blur
 *     stays off.
 *
 * 6 VELTO_OP_GET_FLAG  param0 = flag id (value)
 *     Result 1: on. 0: off, or an unknown id.
 *
 * 7 VELTO_OP_PROCESS  param0 = &in[480], param1 = &left[480],
 *                     param2 = &right[480], param3 = &int32 frames
 *     Renders one block: reads 480 mono floats, overwrites 480 floats in
 *     each ear. frames must be VELTO_BLOCK_FRAMES. in may be the same array
 *     as left or right. Input samples that are NaN, infinite or subnormal
 *     are read as 0, and finite ones are clamped to +-1e6.
 *     Result 0: rendered. -1: a null block, a null frames address or another
 *     frame count; nothing is written and no state advances.
 *
 * 8 VELTO_OP_DESTROY   Frees the instance. Result 1. The handle is dangling
 *     afterwards; the module does not clear the host's copy.
 *
 * Any other op: -1, nothing happens. A null handle for ops 1 to 8: 1,
 * nothing happens. A null command pointer: -1. The module reads through
 * every other address without being able to test it: it must point to a
 * live value of the type above.
 *
 * Result codes, summed up. Every result is an int32:
 *    0  op 1 to 5, 7: done.                 op 6: the flag is off
 *    1  op 0, 8: done.  op 1 to 8: null handle.  op 5: unknown flag.
 *                                           op 6: the flag is on
 *   -1  refused (the op's list above), nothing changed
 * Because 1 means both "done" and "null handle", a host tests its handle
 * itself; velto/spatial_audio.h does so and gives each case its own name.
 *
 * ---------------------------------------------------------------------------
 * Settings take effect at the next block (op 7). Filter histories are never
 * reset by a setting.
 *
 * Latency, from the input block to the output:
 *   direct path       VELTO_DIRECT_LATENCY_FRAMES (576 samples, 12 ms: a
 *                     480-sample mask frame and the convolver's 96), plus
 *                     the HRIR's own onset, the sound's travel time to each
 *                     ear in the measured set
 *   with blur on      VELTO_DIRECT_LATENCY_FRAMES + 239.5 samples
 *   reverberation     96 samples (it bypasses the source conditioning)
 *
 * Output level: each ear passes a compressor (threshold -3 dBFS, ratio 4,
 * attack 5 ms, release 150 ms). It is not a limiter and has no look-ahead:
 * a loud sound starting from silence passes before the attack acts, so
 * full-scale input peaks above full scale, mostly within 15 ms of its start.
 * Measured at 1 m with the mask flat, at azimuths 0, 45, 90, 135, 180 and
 * 270, over 8 seeds of 10 s and 1000 starts from silence: full-scale uniform
 * noise peaked at up to +4.1 dBFS (+4.5 with the reverberation; +1.3 once
 * running), Gaussian noise clipped to +-1 at +6.4 (+7.3), square waves at
 * +2.6 (+4.1); sines, pink noise and speech at 0 dBFS stayed below +0.8
 * (+1.8). With the reverberation off no input within +-1 can exceed
 * +9.6 dBFS: the compressors only cut, and the direct path's impulse
 * response sums to at most 3.03 in absolute value over every direction of
 * the grid. The host limits or clips the output where it needs to.
 *
 * The HRIR set is built into the library when it is compiled and cannot be
 * changed at run time; the build takes it from a SOFA file (CMake cache
 * variable VELTO_HRIR_SOFA).
 *
 * Threads. The module creates no threads. Commands for one instance come
 * one at a time: no call may overlap another call for the same instance (a
 * setter would reconfigure a stage that op 7 is reading). Different
 * instances may be driven from different threads at once. No op takes a
 * lock. Only ops 0 and 8 and the first switch-on of VELTO_FLAG_BLUR allocate
 * or free memory. The instances share read-only tables (the transforms'
 * setups, the windows, the room's spectra, the HRIR lookup table), built
 * once while the library loads, before it registers; each instance holds
 * them until op 8, so an instance destroyed after the library's at-exit
 * handlers, or one processing while the process exits, still reads live
 * tables. If they cannot be built the module does not register, and
 * velto_module_open says so. Every other op, op 7 included, is real-time
 * safe: no allocation, lock, file or console I/O. No exception leaves the
 * callback.
 * ------------------------------------------------------------------------- */
#ifndef VELTO_SPATIAL_AUDIO_EXTENSION_H
#define VELTO_SPATIAL_AUDIO_EXTENSION_H

#include <stddef.h>
#include <stdint.h>

#define VELTO_SPATIAL_AUDIO_MODULE_NAME "velto_spatial_audio_extension"

/* Plain integer constants, so that C array sizes and C++ float arithmetic
 * take them alike. */
#define VELTO_BLOCK_FRAMES 480  /* samples per channel and op 7 */
#define VELTO_SAMPLE_RATE 48000 /* Hz */
/* Samples from an input block to the direct path's output (the latency
 * above, without the HRIR's onset or the blur). */
#define VELTO_DIRECT_LATENCY_FRAMES 576
/* Samples after an input's last sample in which its output may still
 * sound, for a host that renders a stream to its end: with the
 * reverberation on, its delay and 8192-sample response (96 + 8192); with it
 * off, the direct path's delay, the mask's two-block frame and the head
 * response's 100 taps (576 + 960 + 100); with blur on (the reverberation is
 * then off), its delay and 480-sample kernel besides (1636 + 240 + 480). */
#define VELTO_RING_OUT_FRAMES 8288
#define VELTO_DRY_RING_OUT_FRAMES 1636
#define VELTO_BLUR_RING_OUT_FRAMES 2356

#ifdef __cplusplus
extern "C" {
#endif

/* The op codes of ModuleCommand.op; the contract of each is above. */
typedef enum ModuleOp {
  VELTO_OP_CREATE = 0,
  VELTO_OP_SET_POSITION = 1,
  VELTO_OP_SET_DISTANCE = 2,
  VELTO_OP_SET_MASK_ANGLE = 3,
  VELTO_OP_SET_REVERB_GAIN = 4,
  VELTO_OP_SET_FLAG = 5,
  VELTO_OP_GET_FLAG = 6,
  VELTO_OP_PROCESS = 7,
  VELTO_OP_DESTROY = 8
} ModuleOp;

/* Switch ids of VELTO_OP_SET_FLAG and VELTO_OP_GET_FLAG. */
typedef enum FeatureFlag {
  VELTO_FLAG_REVERB = 0,    /* default off */
  VELTO_FLAG_BLUR = 1,      /* default off; skips the reverberation while on */
  VELTO_FLAG_AIR_ABSORB = 2 /* default on */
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
} /* extern "C" */
static_assert(offsetof(ModuleCommand, op) == 0, "slot layout");
static_assert(offsetof(ModuleCommand, instance) == sizeof(void*), "slot layout");
static_assert(offsetof(ModuleCommand, param0) == 2 * sizeof(void*), "slot layout");
static_assert(offsetof(ModuleCommand, param3) == 5 * sizeof(void*), "slot layout");
static_assert(sizeof(ModuleCommand) == 6 * sizeof(void*), "record size");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(offsetof(ModuleCommand, instance) == sizeof(void*), "slot layout");
_Static_assert(offsetof(ModuleCommand, param3) == 5 * sizeof(void*), "slot layout");
_Static_assert(sizeof(ModuleCommand) == 6 * sizeof(void*), "record size");
#else
/* C99 has no _Static_assert (glibc's headers supply one, others do not): an
 * array of -1 elements fails to compile instead. */
typedef char VeltoCommandSlotLayout_[offsetof(ModuleCommand, instance) == sizeof(void*) &&
                                             offsetof(ModuleCommand, param3) == 5 * sizeof(void*) &&
                                             sizeof(ModuleCommand) == 6 * sizeof(void*)
                                         ? 1
                                         : -1];
#endif

/* The earlier spelling, for hosts written against it. */
#ifdef VELTO_UNPREFIXED_NAMES
#ifdef __cplusplus
inline constexpr int32_t kBlockFrames = VELTO_BLOCK_FRAMES;
inline constexpr int32_t kSampleRate = VELTO_SAMPLE_RATE;
inline constexpr ModuleOp kOpCreate = VELTO_OP_CREATE;
inline constexpr ModuleOp kOpSetPosition = VELTO_OP_SET_POSITION;
inline constexpr ModuleOp kOpSetDistance = VELTO_OP_SET_DISTANCE;
inline constexpr ModuleOp kOpSetMaskAngle = VELTO_OP_SET_MASK_ANGLE;
inline constexpr ModuleOp kOpSetReverbGain = VELTO_OP_SET_REVERB_GAIN;
inline constexpr ModuleOp kOpSetFlag = VELTO_OP_SET_FLAG;
inline constexpr ModuleOp kOpGetFlag = VELTO_OP_GET_FLAG;
inline constexpr ModuleOp kOpProcess = VELTO_OP_PROCESS;
inline constexpr ModuleOp kOpDestroy = VELTO_OP_DESTROY;
inline constexpr FeatureFlag kFlagReverb = VELTO_FLAG_REVERB;
inline constexpr FeatureFlag kFlagBlur = VELTO_FLAG_BLUR;
inline constexpr FeatureFlag kFlagAirAbsorb = VELTO_FLAG_AIR_ABSORB;
inline constexpr const char* kModuleName = VELTO_SPATIAL_AUDIO_MODULE_NAME;
#else
enum {
  kBlockFrames = VELTO_BLOCK_FRAMES,
  kSampleRate = VELTO_SAMPLE_RATE,
  kOpCreate = VELTO_OP_CREATE,
  kOpSetPosition = VELTO_OP_SET_POSITION,
  kOpSetDistance = VELTO_OP_SET_DISTANCE,
  kOpSetMaskAngle = VELTO_OP_SET_MASK_ANGLE,
  kOpSetReverbGain = VELTO_OP_SET_REVERB_GAIN,
  kOpSetFlag = VELTO_OP_SET_FLAG,
  kOpGetFlag = VELTO_OP_GET_FLAG,
  kOpProcess = VELTO_OP_PROCESS,
  kOpDestroy = VELTO_OP_DESTROY,
  kFlagReverb = VELTO_FLAG_REVERB,
  kFlagBlur = VELTO_FLAG_BLUR,
  kFlagAirAbsorb = VELTO_FLAG_AIR_ABSORB
};
#endif
#endif /* VELTO_UNPREFIXED_NAMES */

#endif /* VELTO_SPATIAL_AUDIO_EXTENSION_H */
