#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "session/HostRates.h"
#include "session/ResampledSession.h"
#include "session/SourceSession.h"

namespace velto::session {

// A talker at whatever rate its host runs: the 48 kHz session where the host
// runs at the engine's rate, the resampled one at the others. The mode
// is chosen once, at construction. What every front end would otherwise do
// itself is done here: the denormal guard around each call, calls of any
// length in either layout, a restart only where audio ran, the drain at a
// stream's end.
class HostSession {
 public:
  // Frames per pass of the interleaved calls: the planar scratch the ears
  // are rendered into before they are interleaved (8 KiB per ear).
  static constexpr int32_t kInterleavedPassFrames = 2048;

  // The host rates a session runs at: kHostRatesHz, 8 to 192 kHz.
  static bool supportsRate(double rate_hz);
  // Those rates as every front end's refusal lists them.
  static constexpr const char* kSupportedRatesText = VELTO_HOST_RATES_TEXT " Hz";
  // "sample rate 22050 Hz is not supported": the words every front end
  // refuses a rate with, before its own remedy.
  static std::string unsupportedRateText(double rate_hz);

  // rate_hz must be supported; the engine renders with hrirs (the built-in
  // set unless a front end hands it a listener's own). Throws
  // std::bad_alloc, std::runtime_error.
  HostSession(double rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn());

  SourceSettings& settings();
  double rateHz() const;

  // The engine's HRIR set from its next block on (at a host call's end or
  // within it, wherever the next engine block begins), crossfaded in over
  // 256 samples as a direction change is. The set in use comes back through
  // hrirs: the caller releases it off the audio thread. Allocates nothing
  // and takes no lock; a null hrirs changes nothing.
  void swapHrirs(std::shared_ptr<const HrirSet>& hrirs);
  const std::shared_ptr<const HrirSet>& hrirs() const;

  // Any frame count a host passes (an LV2 host's uint32 too); in may alias
  // left or right. Allocates nothing.
  void process(const float* in, float* left, float* right, int64_t frames);
  // The same with both ears interleaved (left, right) into 2 * frames floats
  // of out, as a media pipeline passes stereo; in and out must not overlap.
  void processInterleaved(const float* in, float* out, int64_t frames);
  // What the session still holds once a stream has ended: ringOutFrames()
  // frames of it, interleaved into out, made by running silence through it.
  void drainInterleaved(float* out);

  // Starts the stream again at the same delay, the settings kept: what comes
  // next is rendered as a new session renders it (SourceSession::reset,
  // ResampledSession::reset). A session that has heard no audio since
  // construction or the last reset is that already, and is left alone (a
  // restart at 44.1 kHz would move its resamplers' rounding). A front end
  // drains the session first where the audio it holds is to be heard.
  // Allocates nothing and takes no lock.
  void reset();
  // Whether any frame went through since construction or the last reset:
  // only then does a restart or a drain have anything to do.
  bool heardAudio() const { return heard_audio_; }

  // Host frames from input to the direct path's output.
  int32_t latencyFrames() const;
  // Host frames of silence after a stream's last frame that carry all of its
  // output (the delay, and the reverberation's tail while it runs: 34 ms
  // dry, 49 ms with blur, 173 ms with the reverberation), for a front end
  // that drains the
  // session at the end of a stream or at a discontinuity.
  int32_t ringOutFrames() const;
  // Frames the resampling FIFO could not supply in time (always 0 at 48 kHz).
  int64_t shortfallFrames() const;

 private:
  using Mode = std::variant<SourceSession, ResampledSession>;
  static Mode makeMode(double rate_hz, BlurStage blur, std::shared_ptr<const HrirSet> hrirs);

  Mode mode_;
  bool heard_audio_ = false;
  std::array<float, kInterleavedPassFrames> left_{};
  std::array<float, kInterleavedPassFrames> right_{};
};

}  // namespace velto::session
