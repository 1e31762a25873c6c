#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>

#include "OutputWriter.h"
#include "Paths.h"
#include "SourceFeeds.h"
#include "SessionInstance.h"
#include "SourceInstance.h"
#include "BlockFormat.h"
#include "session/ConferenceMix.h"

namespace velto::render {

namespace {

constexpr float kActiveLevel = 1e-6f;  // mean square, -60 dBFS: the source is sounding
// Each block is one whole piece of the mix's block grid.
static_assert(kFrames == kBlockFrames);

}  // namespace

int64_t tailFrames(const Scene& scene) {
  int64_t direct = kDirectTailFrames;
  bool reverberant = false;
  for (const SourceSpec& s : scene.sources) {
    // One blurred source lengthens the direct tail for the whole scene.
    if (s.everBlurred()) direct = kDirectTailFrames + kBlurTailFrames;
    reverberant = reverberant || s.everReverberant();
  }
  // The direct and reverb paths sound side by side, so the longer one decides; their lengths do
  // not add up.
  return reverberant ? std::max(direct, kReverbTailFrames) : direct;
}

RenderSummary renderScene(TrelModuleCallback callback, const Scene& scene, SourceFeeds& feeds, bool trim_latency,
                          float output_gain, OutputWriter& output, RenderTrace& trace,
                          const ProgressSink& progress, std::shared_ptr<const HrirSet> hrirs) {
  const auto started = std::chrono::steady_clock::now();
  const size_t n = scene.sources.size();

  const int64_t skip = trim_latency ? kDirectLatencyFrames : 0;
  const int64_t tail = tailFrames(scene);

  // Through the module's callback, or on the listener's own set.
  std::vector<std::unique_ptr<SourceRenderer>> sources;
  for (size_t s = 0; s < n; ++s) {
    if (hrirs) {
      sources.push_back(std::make_unique<SessionInstance>(hrirs));
    } else {
      sources.push_back(std::make_unique<SourceInstance>(callback));
    }
  }

  std::vector<std::string> names;
  for (const SourceSpec& s : scene.sources) names.push_back(printableName(s.name));
  trace.start(std::move(names), kBlockSeconds);

  std::vector<float> input(kFrames), left(kFrames), right(kFrames);
  std::vector<float> mix_left(kFrames), mix_right(kFrames);
  // The sources' sum, as a conference mixes its talkers: whichever route
  // renders them, each block's outputs go into it source by source.
  session::ConferenceMix mix;
  // Frames rendered, before trimming: known once every input has ended.
  int64_t total = INT64_MAX;
  for (int64_t b = 0;; ++b) {
    const int64_t first = b * kFrames;
    if (first >= total) break;
    const double time_s = static_cast<double>(first) / kRateHz;
    mix.begin(mix_left.data(), mix_right.data(), static_cast<int32_t>(kFrames));

    // The listener's head, the same for every source: the hand-over turns
    // each source's direction as the head hears it.
    const session::HeadOrientation head = scene.listenerAt(time_s);
    for (size_t s = 0; s < n; ++s) {
      const SourceState state = scene.sources[s].stateAt(time_s);
      SourceState heard = state;
      heard.listener_yaw_deg = head.yaw_deg;
      heard.listener_pitch_deg = head.pitch_deg;
      heard.listener_roll_deg = head.roll_deg;
      sources[s]->apply(heard);
      const double energy = feeds.fetch(s, first, input.data());
      sources[s]->process(input.data(), left.data(), right.data());
      mix.add(left.data(), right.data());
      trace.addSource(s, state, energy / static_cast<double>(kFrames) > kActiveLevel);
    }
    mix.end();
    if (output_gain != 1.0f) {
      for (int i = 0; i < kFrames; ++i) {
        mix_left[i] *= output_gain;
        mix_right[i] *= output_gain;
      }
    }

    if (trace.recording) {
      double power_left = 0.0, power_right = 0.0;
      for (int i = 0; i < kFrames; ++i) {
        power_left += static_cast<double>(mix_left[i]) * mix_left[i];
        power_right += static_cast<double>(mix_right[i]) * mix_right[i];
      }
      trace.endBlock(power_left / static_cast<double>(kFrames), power_right / static_cast<double>(kFrames));
    }

    if (total == INT64_MAX) {
      if (const std::optional<int64_t> end = feeds.contentEnd()) total = *end + tail;
    }
    // The part of the block that lies inside [skip, total).
    const int64_t keep_from = std::max<int64_t>(first, skip);
    const int64_t keep_to = std::min<int64_t>(first + kFrames, total);
    if (keep_to > keep_from) {
      const size_t offset = static_cast<size_t>(keep_from - first);
      output.write(mix_left.data() + offset, mix_right.data() + offset, static_cast<size_t>(keep_to - keep_from));
    }
    if (progress) progress(static_cast<double>(std::min(first + kFrames, total)) / kRateHz);
  }
  sources.clear();

  RenderSummary summary;
  summary.audio_seconds = static_cast<double>(output.framesWritten()) / kRateHz;
  summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

}  // namespace velto::render
