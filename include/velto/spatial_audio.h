/* Typed helpers over the spatial-audio module's command record.
 *
 * One function per op: each takes its values as C types, fills the
 * ModuleCommand the way velto/spatial_audio_extension.h prescribes (values by
 * address where the module reads through an address, in the slot where it
 * reads the slot) and returns a VeltoResult that names what happened. A value
 * passed where an address belongs, or the reverse, does not compile.
 * Plain C99 (and C++), header only: every function is static inline and
 * nothing is exported. The contract of each op (units, ranges, defaults,
 * latency, threads) is in velto/spatial_audio_extension.h.
 *
 *   VeltoModule module;
 *   if (velto_module_open(&module, NULL) != VELTO_OK) { puts(module.error); ... }
 *   VeltoInstance* source = NULL;
 *   velto_create(module.callback, &source);
 *   velto_set_position(module.callback, source, 90.0f, 0.0f);
 *   velto_process(module.callback, source, in, left, right);   once per block
 *   velto_destroy(module.callback, source);
 *   velto_module_close(&module);
 *
 * Finding the module. velto_module_open loads the module library with
 * dlopen (on Windows with libvelto-core's trel_library_load, LoadLibraryW
 * of the UTF-8 path, so that <windows.h> stays out of the host), which
 * registers it with libvelto-core, and looks its callback up.
 * Given a null path it takes VELTO_MODULE_PATH, a string the host defines at
 * compile time from the installed package:
 *   CMake       VeltoSpatialAudio_MODULE (after find_package(VeltoSpatialAudio))
 *   pkg-config  pkg-config --variable=module velto-spatial-audio
 * The module is installed at <libdir>/velto/libvelto_spatial_audio_extension.so
 * (on Windows libvelto_spatial_audio_extension.dll there) and is loaded,
 * never linked. A host that loads it itself calls velto_find_module()
 * afterwards. Link libvelto-core and the dl library (on Windows
 * libvelto-core's import library alone). */
#ifndef VELTO_SPATIAL_AUDIO_H
#define VELTO_SPATIAL_AUDIO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An instance of the module: one source. Opaque; made by velto_create and
 * valid until velto_destroy. */
typedef struct VeltoInstance VeltoInstance;

/* What a helper reports. VELTO_OK is 0 and every failure is negative, unlike
 * the raw results, where 1 means both "done" and "null handle". */
typedef enum VeltoResult {
  VELTO_OK = 0,
  VELTO_ERROR_REJECTED = -1,      /* a value outside its range (see the op), or a null block */
  VELTO_ERROR_NULL_HANDLE = -2,   /* the instance was null; nothing was sent */
  VELTO_ERROR_UNKNOWN_FLAG = -3,  /* not a FeatureFlag; nothing changed */
  VELTO_ERROR_OUT_OF_MEMORY = -4, /* create, or the blur's first switch-on, found no memory */
  VELTO_ERROR_NO_MODULE = -5      /* a null callback, or the module was not loaded or found */
} VeltoResult;

/* A loaded module: the library handle and the callback every helper takes. */
typedef struct VeltoModule {
  void* library;               /* from dlopen (Windows: trel_library_load); null when not loaded */
  TrelModuleCallback callback; /* null when not found */
  char error[512];             /* why velto_module_open failed, ready to print */
} VeltoModule;

/* The helpers' casts, spelled for each language so that a C++ host's
 * stricter warnings stay quiet. */
#ifdef __cplusplus
#define VELTO_SLOT_VALUE_(value) reinterpret_cast<void*>(static_cast<uintptr_t>(value))
#define VELTO_HANDLE_(pointer) static_cast<VeltoInstance*>(pointer)
#define VELTO_READ_ONLY_SLOT_(pointer) const_cast<float*>(pointer)
#define VELTO_NULL_ nullptr
#else
#define VELTO_SLOT_VALUE_(value) ((void*)(uintptr_t)(value))
#define VELTO_HANDLE_(pointer) ((VeltoInstance*)(pointer))
#define VELTO_READ_ONLY_SLOT_(pointer) ((void*)(uintptr_t)(pointer))
#define VELTO_NULL_ NULL
#endif

/* A text for each VeltoResult, for messages. It takes any int, so that a
 * value that is not a VeltoResult gives "unknown result" rather than
 * undefined behaviour in C++. */
static inline const char* velto_result_text(int result) {
  switch (result) {
    case VELTO_OK: return "done";
    case VELTO_ERROR_REJECTED: return "value out of range or null block";
    case VELTO_ERROR_NULL_HANDLE: return "no instance (null handle)";
    case VELTO_ERROR_UNKNOWN_FLAG: return "unknown flag id";
    case VELTO_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VELTO_ERROR_NO_MODULE: return "module not loaded";
  }
  return "unknown result";
}

static inline int32_t velto_send_(TrelModuleCallback callback, int32_t op, void* instance, void* param0,
                                  void* param1, void* param2, void* param3) {
  ModuleCommand command;
  command.op = op;
  command.instance = instance;
  command.param0 = param0;
  command.param1 = param1;
  command.param2 = param2;
  command.param3 = param3;
  return callback(VELTO_NULL_, &command);
}

/* The module's callback, once its library is loaded; null when it is not. */
static inline TrelModuleCallback velto_find_module(void) {
  return trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME);
}

/* The loader's release: dlclose, or on Windows libvelto-core's. */
static inline void velto_module_unload_(void* library) {
#if defined(_WIN32)
  trel_library_unload(library);
#else
  dlclose(library);
#endif
}

/* Loads the module from path (null: VELTO_MODULE_PATH; UTF-8 on Windows)
 * and finds its callback. VELTO_OK, or VELTO_ERROR_NO_MODULE with
 * module->error saying why and nothing left loaded. */
static inline VeltoResult velto_module_open(VeltoModule* module, const char* path) {
  if (module == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  module->library = VELTO_NULL_;
  module->callback = VELTO_NULL_;
  module->error[0] = '\0';
#ifdef VELTO_MODULE_PATH
  if (path == VELTO_NULL_) path = VELTO_MODULE_PATH;
#endif
  if (path == VELTO_NULL_) {
    snprintf(module->error, sizeof module->error,
             "no module path: pass one, or define VELTO_MODULE_PATH "
             "(pkg-config --variable=module velto-spatial-audio)");
    return VELTO_ERROR_NO_MODULE;
  }
#if defined(_WIN32)
  {
    char why[sizeof module->error - 32];
    module->library = trel_library_load(path, why, sizeof why);
    if (module->library == VELTO_NULL_) {
      snprintf(module->error, sizeof module->error, "cannot load the module: %s", why);
      return VELTO_ERROR_NO_MODULE;
    }
  }
#else
  module->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module->library == VELTO_NULL_) {
    const char* why = dlerror();
    snprintf(module->error, sizeof module->error, "cannot load the module: %s", why ? why : path);
    return VELTO_ERROR_NO_MODULE;
  }
#endif
  module->callback = velto_find_module();
  if (module->callback == VELTO_NULL_) {
    snprintf(module->error, sizeof module->error,
             "%s is loaded but did not register " VELTO_SPATIAL_AUDIO_MODULE_NAME
             " (another libvelto-core than the host's?)",
             path);
    velto_module_unload_(module->library);
    module->library = VELTO_NULL_;
    return VELTO_ERROR_NO_MODULE;
  }
  return VELTO_OK;
}

/* Unloads the module; every instance must have been destroyed first. */
static inline void velto_module_close(VeltoModule* module) {
  if (module == VELTO_NULL_) return;
  if (module->library != VELTO_NULL_) velto_module_unload_(module->library);
  module->library = VELTO_NULL_;
  module->callback = VELTO_NULL_;
}

/* Op 0. *instance receives the new instance, or null. Allocates: not on the
 * audio thread. */
static inline VeltoResult velto_create(TrelModuleCallback callback, VeltoInstance** instance) {
  void* handle = VELTO_NULL_;
  int32_t result;
  if (instance == VELTO_NULL_) return VELTO_ERROR_REJECTED;
  *instance = VELTO_NULL_;
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  result = velto_send_(callback, VELTO_OP_CREATE, &handle, VELTO_NULL_, VELTO_NULL_, VELTO_NULL_, VELTO_NULL_);
  if (result != 1 || handle == VELTO_NULL_) return VELTO_ERROR_OUT_OF_MEMORY;
  *instance = VELTO_HANDLE_(handle);
  return VELTO_OK;
}

/* Op 8. The instance is gone afterwards; do not use it again. */
static inline VeltoResult velto_destroy(TrelModuleCallback callback, VeltoInstance* instance) {
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  if (instance == VELTO_NULL_) return VELTO_ERROR_NULL_HANDLE;
  velto_send_(callback, VELTO_OP_DESTROY, instance, VELTO_NULL_, VELTO_NULL_, VELTO_NULL_, VELTO_NULL_);
  return VELTO_OK;
}

/* Maps the 0/-1 results of ops 1 to 4 and 7. */
static inline VeltoResult velto_setter_result_(int32_t result) {
  return result == 0 ? VELTO_OK : VELTO_ERROR_REJECTED;
}

/* Op 1. Degrees; azimuth 0 ahead, 90 left, 180 behind, 270 right, any finite
 * value; elevation in [-90, 90], else VELTO_ERROR_REJECTED. At most one call
 * per block. */
static inline VeltoResult velto_set_position(TrelModuleCallback callback, VeltoInstance* instance,
                                             float azimuth_deg, float elevation_deg) {
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  if (instance == VELTO_NULL_) return VELTO_ERROR_NULL_HANDLE;
  return velto_setter_result_(velto_send_(callback, VELTO_OP_SET_POSITION, instance, &azimuth_deg,
                                          &elevation_deg, VELTO_NULL_, VELTO_NULL_));
}

/* Ops 2 to 4: one float, read through param0. */
static inline VeltoResult velto_set_float_(TrelModuleCallback callback, int32_t op, VeltoInstance* instance,
                                          float value) {
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  if (instance == VELTO_NULL_) return VELTO_ERROR_NULL_HANDLE;
  return velto_setter_result_(velto_send_(callback, op, instance, &value, VELTO_NULL_, VELTO_NULL_, VELTO_NULL_));
}

/* Op 2. Metres; below 1 counts as 1; NaN is VELTO_ERROR_REJECTED. */
static inline VeltoResult velto_set_distance(TrelModuleCallback callback, VeltoInstance* instance,
                                             float distance_m) {
  return velto_set_float_(callback, VELTO_OP_SET_DISTANCE, instance, distance_m);
}

/* Op 3. Degrees, folded into [0, 180]; 180 leaves the spectrum flat. */
static inline VeltoResult velto_set_mask_angle(TrelModuleCallback callback, VeltoInstance* instance,
                                               float angle_deg) {
  return velto_set_float_(callback, VELTO_OP_SET_MASK_ANGLE, instance, angle_deg);
}

/* Op 4. Linear, [0, 1]; above 1 counts as 1; negative or NaN is
 * VELTO_ERROR_REJECTED. */
static inline VeltoResult velto_set_reverb_gain(TrelModuleCallback callback, VeltoInstance* instance, float gain) {
  return velto_set_float_(callback, VELTO_OP_SET_REVERB_GAIN, instance, gain);
}

/* Op 5. on: non-zero is on. VELTO_ERROR_OUT_OF_MEMORY when the blur's first
 * switch-on found no memory; blur then stays off. */
static inline VeltoResult velto_set_flag(TrelModuleCallback callback, VeltoInstance* instance, FeatureFlag flag,
                                         int on) {
  int32_t result;
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  if (instance == VELTO_NULL_) return VELTO_ERROR_NULL_HANDLE;
  result = velto_send_(callback, VELTO_OP_SET_FLAG, instance, VELTO_SLOT_VALUE_(flag),
                       VELTO_SLOT_VALUE_(on != 0), VELTO_NULL_, VELTO_NULL_);
  if (result == 1) return VELTO_ERROR_UNKNOWN_FLAG;
  return result == 0 ? VELTO_OK : VELTO_ERROR_OUT_OF_MEMORY;
}

/* Op 6. *on receives 1 or 0. */
static inline VeltoResult velto_get_flag(TrelModuleCallback callback, VeltoInstance* instance, FeatureFlag flag,
                                         int* on) {
  if (on == VELTO_NULL_) return VELTO_ERROR_REJECTED;
  *on = 0;
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  if (instance == VELTO_NULL_) return VELTO_ERROR_NULL_HANDLE;
  /* The module answers 0 for an unknown id, as for a flag that is off. */
  if (flag != VELTO_FLAG_REVERB && flag != VELTO_FLAG_BLUR && flag != VELTO_FLAG_AIR_ABSORB)
    return VELTO_ERROR_UNKNOWN_FLAG;
  *on = velto_send_(callback, VELTO_OP_GET_FLAG, instance, VELTO_SLOT_VALUE_(flag), VELTO_NULL_,
                    VELTO_NULL_, VELTO_NULL_) == 1;
  return VELTO_OK;
}

/* Op 7. in, left and right each hold VELTO_BLOCK_FRAMES floats; in may be
 * left or right. Once per 10 ms block; real-time safe. */
static inline VeltoResult velto_process(TrelModuleCallback callback, VeltoInstance* instance, const float* in,
                                        float* left, float* right) {
  int32_t frames = VELTO_BLOCK_FRAMES;
  if (callback == VELTO_NULL_) return VELTO_ERROR_NO_MODULE;
  if (instance == VELTO_NULL_) return VELTO_ERROR_NULL_HANDLE;
  /* The module only reads the input: the slot is untyped, not the data. */
  return velto_setter_result_(velto_send_(callback, VELTO_OP_PROCESS, instance, VELTO_READ_ONLY_SLOT_(in), left,
                                          right,
                                          &frames));
}

#undef VELTO_SLOT_VALUE_
#undef VELTO_HANDLE_
#undef VELTO_READ_ONLY_SLOT_
#undef VELTO_NULL_

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VELTO_SPATIAL_AUDIO_H */
