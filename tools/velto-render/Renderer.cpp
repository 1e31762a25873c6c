#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "OutputWriter.h"
#include "SourceInstance.h"
#include "BlockFormat.h"

namespace velto::render {

namespace {

constexpr float kActiveLevel = 1e-6f;  // mean square, -60 dBFS: the source is sounding

}  // namespace

int64_t tailFrames(const Scene& scene) {
  int64_t direct = kDirectTailFrames;
  bool reverberant = false;
  for (const SourceSpec& s : scene.sources) {
    if (s.everBlurred()) direct = kDirectTailFrames + kBlurTailFrames;
    reverberant = reverberant || s.everReverberant();
  }
  return reverberant ? std::max(direct, kReverbTailFrames) : direct;
}

RenderSummary renderScene(TrelModuleCallback callback, const Scene& scene, const std::vector<SourceAudio>& audio,
                          bool trim_latency, OutputWriter& output, RenderTrace& trace,
                          const ProgressSink& progress) {
  const auto started = std::chrono::steady_clock::now();
  const size_t n = scene.sources.size();

  int64_t content_end = 0;
  for (const SourceAudio& a : audio) {
    content_end = std::max(content_end, a.start_frame + static_cast<int64_t>(a.samples.size()));
  }
  const int64_t skip = trim_latency ? kDirectLatencyFrames : 0;
  const int64_t total = content_end + tailFrames(scene);  // frames rendered, before trimming
  const int64_t blocks = (total + kFrames - 1) / kFrames;

  std::vector<std::unique_ptr<SourceInstance>> instances;
  for (size_t s = 0; s < n; ++s) instances.push_back(std::make_unique<SourceInstance>(callback));

  std::vector<std::string> names;
  for (const SourceSpec& s : scene.sources) names.push_back(s.name);
  trace.start(std::move(names), kBlockSeconds);

  std::vector<float> input(kFrames), left(kFrames), right(kFrames);
  std::vector<float> mix_left(kFrames), mix_right(kFrames);
  for (int64_t b = 0; b < blocks; ++b) {
    const int64_t first = b * kFrames;
    const double time_s = static_cast<double>(first) / kRateHz;
    std::fill(mix_left.begin(), mix_left.end(), 0.0f);
    std::fill(mix_right.begin(), mix_right.end(), 0.0f);

    for (size_t s = 0; s < n; ++s) {
      const SourceState state = scene.sources[s].stateAt(time_s);
      instances[s]->apply(state);

      // This source's samples that fall in the block; silence around them.
      std::fill(input.begin(), input.end(), 0.0f);
      const SourceAudio& a = audio[s];
      const int64_t from = std::max<int64_t>(first, a.start_frame);
      const int64_t to = std::min<int64_t>(first + kFrames, a.start_frame + static_cast<int64_t>(a.samples.size()));
      double energy = 0.0;
      for (int64_t f = from; f < to; ++f) {
        const float x = a.samples[static_cast<size_t>(f - a.start_frame)];
        input[static_cast<size_t>(f - first)] = x;
        energy += static_cast<double>(x) * x;
      }

      instances[s]->process(input.data(), left.data(), right.data());
      for (int i = 0; i < kFrames; ++i) {
        mix_left[i] += left[i];
        mix_right[i] += right[i];
      }
      trace.addSource(s, state, energy / static_cast<double>(kFrames) > kActiveLevel);
    }

    double power_left = 0.0, power_right = 0.0;
    for (int i = 0; i < kFrames; ++i) {
      power_left += static_cast<double>(mix_left[i]) * mix_left[i];
      power_right += static_cast<double>(mix_right[i]) * mix_right[i];
    }
    trace.endBlock(power_left / static_cast<double>(kFrames), power_right / static_cast<double>(kFrames));

    // The part of the block that lies inside [skip, total).
    const int64_t keep_from = std::max<int64_t>(first, skip);
    const int64_t keep_to = std::min<int64_t>(first + kFrames, total);
    if (keep_to > keep_from) {
      const size_t offset = static_cast<size_t>(keep_from - first);
      output.write(mix_left.data() + offset, mix_right.data() + offset, static_cast<size_t>(keep_to - keep_from));
    }
    if (progress) progress(static_cast<double>(b + 1) / static_cast<double>(blocks));
  }
  instances.clear();

  RenderSummary summary;
  summary.audio_seconds = static_cast<double>(output.framesWritten()) / kRateHz;
  summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

}  // namespace velto::render
