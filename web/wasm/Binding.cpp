// The page's binding to the engine, as plain C exports of the WebAssembly
// module: a scene of talkers, each one the host half's 48 kHz session, fed
// here and mixed as a conference mixes its talkers (session::ConferenceMix),
// so that the worklet only copies the browser's quanta in and out; and the bare engine per talker, for the tests that compare it with
// the native one. The engine is the native one, compiled unchanged.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <malloc.h>

#include "binaural/HrirDatabase.h"
#include "binaural/HrirSet.h"
#include "data/HrirTable.h"
#include "dsp/SpectrumKernel.h"
#include "dsp/SpectrumMultiplier.h"
#include "engine/SpatialAudioProcessor.h"
#include "session/ConferenceMix.h"
#include "session/Controls.h"
#include "session/SourceSession.h"

#define VELTO_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

using velto::SpatialAudioProcessor;
using velto::session::SourceSession;

namespace {

// Frames per call the scene takes: Web Audio's quantum is 128 today and may
// be set per context, up to this.
constexpr int32_t kMaxCallFrames = 8192;
constexpr int32_t kMaxTalkers = 32;

// The meters the page draws, over each 480 frames of the mix: peak left,
// peak right, rms left, rms right (linear), and the count of meter periods.
struct Meters {
  std::array<float, 5> published{};
  float peak_left = 0.0f, peak_right = 0.0f;
  double energy_left = 0.0, energy_right = 0.0;
  int32_t frames = 0;

  void add(const float* left, const float* right, int32_t n) {
    for (int32_t done = 0; done < n;) {
      const int32_t run = std::min(n - done, velto::kBlockFrames - frames);
      for (int32_t i = done; i < done + run; ++i) {
        peak_left = std::max(peak_left, std::fabs(left[i]));
        peak_right = std::max(peak_right, std::fabs(right[i]));
        energy_left += static_cast<double>(left[i]) * left[i];
        energy_right += static_cast<double>(right[i]) * right[i];
      }
      done += run;
      frames += run;
      if (frames == velto::kBlockFrames) publish();
    }
  }

  void publish() {
    published[0] = peak_left;
    published[1] = peak_right;
    published[2] = static_cast<float>(std::sqrt(energy_left / velto::kBlockFrames));
    published[3] = static_cast<float>(std::sqrt(energy_right / velto::kBlockFrames));
    published[4] += 1.0f;
    peak_left = peak_right = 0.0f;
    energy_left = energy_right = 0.0;
    frames = 0;
  }
};

// One session per talker slot, each with the call's input; the mix of the
// active ones in both ears.
struct Scene {
  struct Slot {
    std::unique_ptr<SourceSession> session;
    std::unique_ptr<float[]> input{new (std::nothrow) float[kMaxCallFrames]()};
    bool active = false;
  };
  std::unique_ptr<Slot[]> slots;
  int32_t talkers = 0;
  std::unique_ptr<float[]> left{new (std::nothrow) float[kMaxCallFrames]()};
  std::unique_ptr<float[]> right{new (std::nothrow) float[kMaxCallFrames]()};
  std::unique_ptr<float[]> talker_left{new (std::nothrow) float[kMaxCallFrames]()};
  std::unique_ptr<float[]> talker_right{new (std::nothrow) float[kMaxCallFrames]()};
  velto::session::ConferenceMix mix;  // a room per talker: the sum in slot order
  Meters meters;
};

Scene::Slot* slotOf(Scene* scene, int32_t talker) {
  return scene != nullptr && talker >= 0 && talker < scene->talkers ? &scene->slots[talker] : nullptr;
}

}  // namespace

// Every talker's session is built here, before audio runs: the build ignores
// exceptions, so a failed allocation later would abort the module. Null when
// memory runs out.
VELTO_WEB_EXPORT Scene* velto_scene_create(int32_t talkers) {
  if (talkers < 1 || talkers > kMaxTalkers) return nullptr;
  std::unique_ptr<Scene> scene(new (std::nothrow) Scene);
  if (!scene || !scene->left || !scene->right || !scene->talker_left || !scene->talker_right) return nullptr;
  scene->slots.reset(new (std::nothrow) Scene::Slot[static_cast<std::size_t>(talkers)]);
  if (!scene->slots) return nullptr;
  scene->talkers = talkers;
  for (int32_t t = 0; t < talkers; ++t) {
    Scene::Slot& slot = scene->slots[t];
    // The page's blur switch flips while audio runs: its stage exists from the start.
    slot.session.reset(new (std::nothrow) SourceSession(velto::session::BlurStage::kBuilt));
    if (!slot.session || !slot.input) return nullptr;
  }
  return scene.release();
}

VELTO_WEB_EXPORT void velto_scene_destroy(Scene* scene) { delete scene; }

// Where the worklet copies talker t's input for the next call.
VELTO_WEB_EXPORT float* velto_scene_input(Scene* scene, int32_t talker) {
  Scene::Slot* slot = slotOf(scene, talker);
  return slot != nullptr ? slot->input.get() : nullptr;
}

// The mix the last call rendered, ear 0 left, 1 right.
VELTO_WEB_EXPORT float* velto_scene_output(Scene* scene, int32_t ear) {
  if (scene == nullptr) return nullptr;
  return ear == 0 ? scene->left.get() : ear == 1 ? scene->right.get() : nullptr;
}

VELTO_WEB_EXPORT const float* velto_scene_meters(Scene* scene) {
  return scene != nullptr ? scene->meters.published.data() : nullptr;
}

// Whether talker t is in the scene: an inactive talker is not run.
VELTO_WEB_EXPORT int32_t velto_scene_set_active(Scene* scene, int32_t talker, int32_t active) {
  Scene::Slot* slot = slotOf(scene, talker);
  if (slot == nullptr) return -1;
  slot->active = active != 0;
  return 0;
}

// Talker t's control number `control` (its index in controls.json, the
// host half's table) for the blocks that follow; a toggle is on above one
// half. The session hands the engine only what changed, once per block.
VELTO_WEB_EXPORT int32_t velto_scene_set_control(Scene* scene, int32_t talker, int32_t control, float value) {
  Scene::Slot* slot = slotOf(scene, talker);
  if (slot == nullptr || control < 0 || control >= static_cast<int32_t>(velto::session::kControlCount)) return -1;
  velto::session::setValue(slot->session->settings(), velto::session::kControls[control], value);
  return 0;
}

// Renders frames of every active talker's input and mixes them, each one
// block (480 frames) after it came in. An inactive talker is not run.
VELTO_WEB_EXPORT int32_t velto_scene_process(Scene* scene, int32_t frames) {
  if (scene == nullptr || frames < 0 || frames > kMaxCallFrames) return -1;
  float* left = scene->left.get();
  float* right = scene->right.get();
  // In pieces on the mix's block grid; a session's output does not depend
  // on how its calls are cut.
  for (int32_t done = 0; done < frames;) {
    const int32_t piece = std::min(frames - done, scene->mix.framesToBlockEnd());
    scene->mix.begin(left + done, right + done, piece);
    for (int32_t t = 0; t < scene->talkers; ++t) {
      Scene::Slot& slot = scene->slots[t];
      if (!slot.active) continue;
      slot.session->process(slot.input.get() + done, scene->talker_left.get(), scene->talker_right.get(), piece);
      scene->mix.add(scene->talker_left.get(), scene->talker_right.get());
    }
    scene->mix.end();
    done += piece;
  }
  scene->meters.add(left, right, frames);
  return 0;
}

namespace {

// Every talker's engine swaps the set in; the sets they give back are
// released as each leaves scope, the one in use until now with the last.
void useSet(Scene* scene, const std::shared_ptr<const velto::HrirSet>& set) {
  for (int32_t t = 0; t < scene->talkers; ++t) {
    std::shared_ptr<const velto::HrirSet> incoming = set;
    scene->slots[t].session->swapHrirs(incoming);
  }
}

}  // namespace

// A listener's HRIR table on its way into the scene: the page writes the
// records and cell runs a Worker built (data/hrir) into it, then hands it to
// velto_scene_use_hrirs. Null when memory runs out.
struct ListenerTable {
  std::vector<int16_t> responses;
  std::vector<int32_t> cell_runs;
};

VELTO_WEB_EXPORT ListenerTable* velto_hrir_table_create() {
  std::unique_ptr<ListenerTable> table(new (std::nothrow) ListenerTable);
  if (!table) return nullptr;
  // The build ignores exceptions: the room is asked of malloc first, so that
  // a heap too full for it gives null instead of aborting the module.
  constexpr std::size_t kRecordsBytes = std::size_t{velto::data::kHrirCount} * velto::data::kHrirRecordSamples * 2;
  // The table, the set's records moved from it, and the set's cell map.
  constexpr std::size_t kSetBytes = kRecordsBytes + velto::data::kHrirCellRunsLength * sizeof(int32_t) +
                                    std::size_t{velto::data::kCellCount} * sizeof(velto::HrirCell);
  void* room = std::malloc(kSetBytes);
  if (room == nullptr) return nullptr;
  std::free(room);
  table->responses.resize(std::size_t{velto::data::kHrirCount} * velto::data::kHrirRecordSamples);
  table->cell_runs.resize(velto::data::kHrirCellRunsLength);
  return table.release();
}

VELTO_WEB_EXPORT int16_t* velto_hrir_table_responses(ListenerTable* table) {
  return table != nullptr ? table->responses.data() : nullptr;
}

VELTO_WEB_EXPORT int32_t* velto_hrir_table_cell_runs(ListenerTable* table) {
  return table != nullptr ? table->cell_runs.data() : nullptr;
}

// Every talker renders with the table (consumed here) from its next engine
// block on, faded in as a new direction is; the set used until now is freed
// here, with the last talker letting go of it. The worklet calls it between
// render quanta, never inside one. The table is the builder's own output
// (HrirSet::fromTable's checks, which abort the module here, always pass on it).
VELTO_WEB_EXPORT int32_t velto_scene_use_hrirs(Scene* scene, ListenerTable* table) {
  std::unique_ptr<ListenerTable> owned(table);
  if (scene == nullptr || !owned) return -1;
  const std::shared_ptr<const velto::HrirSet> set =
      velto::HrirSet::fromTable(std::move(owned->responses), owned->cell_runs);
  useSet(scene, set);
  return 0;
}

// Back to the built-in set, faded in the same way.
VELTO_WEB_EXPORT int32_t velto_scene_use_built_in_hrirs(Scene* scene) {
  if (scene == nullptr) return -1;
  useSet(scene, velto::HrirSet::builtIn());
  return 0;
}

// Frames from a talker's input to the mix: the session's block adapter.
VELTO_WEB_EXPORT int32_t velto_scene_latency_frames() { return SourceSession::kAdapterLatencyFrames; }

// The bare engine. The build ignores exceptions (the default here): a failed
// allocation inside the engine aborts the module, so the page creates every
// instance up front.
VELTO_WEB_EXPORT SpatialAudioProcessor* velto_create() { return new (std::nothrow) SpatialAudioProcessor(); }

VELTO_WEB_EXPORT void velto_destroy(SpatialAudioProcessor* engine) { delete engine; }

VELTO_WEB_EXPORT void velto_prepare_blur(SpatialAudioProcessor* engine) {
  if (engine) engine->prepareBlur();
}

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
