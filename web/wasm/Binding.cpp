// The page's binding to the engine: create / set / process / destroy on one
// SpatialAudioProcessor per talker, as plain C exports of the WebAssembly
// module. The engine is the native one, compiled unchanged; what the page
// adds (block adaptation, mixing, the scene) lives in JavaScript.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

#include "dsp/SpectrumKernel.h"
#include "dsp/SpectrumMultiplier.h"
#include "engine/SpatialAudioProcessor.h"

#define VELTO_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

using velto::SpatialAudioProcessor;

// The build ignores exceptions (the default here): a failed allocation inside
// the engine aborts the module, so the page creates every instance up front.
VELTO_WEB_EXPORT SpatialAudioProcessor* velto_create() { return new (std::nothrow) SpatialAudioProcessor(); }

VELTO_WEB_EXPORT void velto_destroy(SpatialAudioProcessor* engine) { delete engine; }

VELTO_WEB_EXPORT int32_t velto_set_position(SpatialAudioProcessor* engine, float azimuth, float elevation) {
  return engine ? engine->setPosition(azimuth, elevation) : -1;
}

VELTO_WEB_EXPORT int32_t velto_set_distance(SpatialAudioProcessor* engine, float metres) {
  return engine ? engine->setDistance(metres) : -1;
}

VELTO_WEB_EXPORT int32_t velto_set_mask_angle(SpatialAudioProcessor* engine, float degrees) {
  return engine ? engine->setMaskAngle(degrees) : -1;
}

VELTO_WEB_EXPORT int32_t velto_set_reverb_gain(SpatialAudioProcessor* engine, float gain) {
  return engine ? engine->setReverbGain(gain) : -1;
}

VELTO_WEB_EXPORT int32_t velto_set_flag(SpatialAudioProcessor* engine, int32_t id, int32_t on) {
  return engine ? engine->setFlag(id, on != 0) : -1;
}

VELTO_WEB_EXPORT int32_t velto_process(SpatialAudioProcessor* engine, const float* input, float* left, float* right,
                                       int32_t frames) {
  return engine ? engine->process(input, left, right, frames) : -1;
}

// Blocks the page shares with the engine: allocated once per talker when the
// worklet starts, never on the audio path. 16-byte aligned for SIMD loads.
VELTO_WEB_EXPORT float* velto_alloc_floats(int32_t count) {
  return count > 0 ? static_cast<float*>(std::aligned_alloc(16, ((static_cast<std::size_t>(count) * sizeof(float) + 15) / 16) * 16))
                   : nullptr;
}

VELTO_WEB_EXPORT void velto_free_floats(float* block) { std::free(block); }

// Bytes the C heap has handed out and not taken back: the browser tests read
// it around settings and blocks to show that neither allocates.
VELTO_WEB_EXPORT int32_t velto_heap_in_use() { return static_cast<int32_t>(mallinfo().uordblks); }

// The partition-product kernel the engine runs here ("sse2" on SIMD128,
// "scalar" without), for the tests to check which code the module took.
VELTO_WEB_EXPORT const char* velto_spectrum_kernel() { return velto::SpectrumMultiplier::kernel().name; }
