#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "dsp/AudioBlock.h"
#include "engine/SpatialAudioProcessor.h"
#include "session/SettingsHandOver.h"
#include "session/SourceSettings.h"

namespace velto::session {

// Whether the blur stage exists from construction on. The engine otherwise
// builds it on its first switch-on, an allocation a front end that may flip
// the switch from its audio thread cannot afford.
enum class BlurStage { kOnFirstUse, kBuilt };

// One talker driven as a front end must drive the engine, at 48 kHz: the
// settings handed over once per engine block and only where they changed,
// and any call length adapted to the engine's 480-frame block.
//
// Each input frame goes into the engine's input block at the fill position
// while the output frame at the same position is taken from the block the
// engine rendered last; when the input block is full the engine renders it.
// Every frame therefore leaves exactly one block after it arrived, whatever
// the call sizes, and the adapter needs no memory beyond the two blocks.
class SourceSession {
 public:
  // The adapter's block and the engine's direct path: from an input frame to
  // its direct-path output (before the HRIR's own onset).
  static constexpr int32_t kAdapterLatencyFrames = kBlockFrames;
  static constexpr int32_t kLatencyFrames = kAdapterLatencyFrames + SpatialAudioProcessor::kDirectLatencyFrames;

  // The engine renders with hrirs (the built-in set unless a front end
  // hands it a listener's own). Throws std::bad_alloc; nothing is left
  // allocated then.
  explicit SourceSession(BlurStage blur, std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn());
  SourceSession(const SourceSession&) = delete;
  SourceSession& operator=(const SourceSession&) = delete;

  // What the next engine blocks are rendered with; a front end writes it
  // between calls (the engine reads it just before each of its blocks).
  SourceSettings& settings() { return settings_; }
  double rateHz() const { return kSampleRate; }
  // 48 kHz frames after the last input whose output may still sound: the
  // engine's as set now, or as the settings not yet handed over will set it.
  int32_t engineRingOutFrames() const {
    return std::max(engine_.ringOutFrames(), SpatialAudioProcessor::ringOutFramesFor(
                                                 settings_.reverb, settings_.blur, settings_.reverb_gain));
  }

  // The engine's HRIR set from its next block on, crossfaded in
  // (SpatialAudioProcessor::swapHrirs); the set in use comes back through
  // hrirs, for the caller to release off the audio thread. Allocates
  // nothing and takes no lock.
  void swapHrirs(std::shared_ptr<const HrirSet>& hrirs) { engine_.swapHrirs(hrirs); }
  const std::shared_ptr<const HrirSet>& hrirs() const { return engine_.hrirs(); }

  // Any frame count of 0 or more; in may alias left or right (each frame is
  // read before the output at its position is written). Allocates nothing.
  // Flushes subnormal numbers to zero for the call (DenormalGuard).
  void process(const float* in, float* left, float* right, int32_t frames);

  // One engine block of kBlockFrames frames at once, without the adapter's
  // block of delay: for a front end every one of whose calls is one engine
  // block from the stream's start (velto-render), which then renders as the
  // module's own block command does. The settings are handed over first.
  // Not to be mixed with process(). Allocates nothing.
  void processBlock(const float* in, float* left, float* right);

  // A conference's shared room (Conference::Room::kShared): the engine's
  // reverberation goes into bus instead of its output. At each engine block
  // the block's input (sanitised, as the engine hears it) times the
  // engine's send gain is added to bus[0, kBlockFrames). Null: the engine's
  // own reverberation, the default.
  void sendReverbTo(float* bus);

  // Starts the stream again, as a new session would: the frames in flight
  // are dropped (what follows is silence until the next input comes out, at
  // the same delay), and the engine restarts just before its next block,
  // right after that block's settings are handed over, so that the block is
  // rendered as a new session renders its first. The settings stay.
  // Allocates nothing and takes no lock.
  void reset();

 private:
  void renderBlock();
  void render(const float* in, float* left, float* right);

  SpatialAudioProcessor engine_;
  SettingsHandOver hand_over_;
  SourceSettings settings_;
  int32_t fill_ = 0;
  bool restart_pending_ = false;  // reset() was called: the engine restarts before its next block
  float* reverb_bus_ = nullptr;   // the shared room's send; null: the engine's own reverberation
  std::array<float, kBlockFrames> input_{};
  std::array<float, kBlockFrames> left_{};  // the engine's last block, handed out frame by frame
  std::array<float, kBlockFrames> right_{};
};

}  // namespace velto::session
