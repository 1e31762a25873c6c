#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <memory>

#include "OutputWriter.h"
#include "Paths.h"
#include "SourceFeeds.h"
#include "SourceInstance.h"
#include "BlockFormat.h"

namespace velto::render {

namespace {

constexpr float kActiveLevel = 1e-6f;  // mean square, -60 dBFS: the source is sounding

// A picture needs a few thousand points, not one per 10 ms block: past this
// many the trace halves its resolution, so that an hour of 64 sources keeps
// about 10 MiB of trace instead of 200.
constexpr size_t kMaxTracePoints = size_t{1} << 14;

// Fills a RenderTrace block by block, each point spanning `stride` blocks:
// the level is their mean, a source counts as active if it was in any, and
// a position is the first block's (a mean of azimuths across 0/360 would
// point anywhere).
class TraceRecorder {
 public:
  explicit TraceRecorder(RenderTrace& trace) : trace_(trace) {}

  void source(size_t s, const SourceState& state, bool active) {
    if (blocks_in_point_ == 0) {
      trace_.azimuth[s].push_back(state.azimuth);
      trace_.distance[s].push_back(state.distance);
      trace_.active[s].push_back(active ? 1 : 0);
    } else if (active) {
      trace_.active[s].back() = 1;
    }
  }

  void output(double power_left, double power_right) {
    sum_left_ += power_left;
    sum_right_ += power_right;
    if (++blocks_in_point_ < stride_) return;
    endPoint();
    if (trace_.left_power.size() >= kMaxTracePoints) halve();
  }

  // A last point over fewer blocks than the others.
  void finish() {
    if (blocks_in_point_ > 0) endPoint();
  }

 private:
  void endPoint() {
    trace_.left_power.push_back(static_cast<float>(sum_left_ / static_cast<double>(blocks_in_point_)));
    trace_.right_power.push_back(static_cast<float>(sum_right_ / static_cast<double>(blocks_in_point_)));
    sum_left_ = sum_right_ = 0.0;
    blocks_in_point_ = 0;
  }

  template <typename T, typename Merge>
  static void halve(std::vector<T>& points, Merge merge) {
    const size_t half = points.size() / 2;  // even: halved only when full
    for (size_t i = 0; i < half; ++i) points[i] = merge(points[2 * i], points[2 * i + 1]);
    points.resize(half);
  }

  void halve() {
    const auto first = [](auto a, auto) { return a; };
    halve(trace_.left_power, [](float a, float b) { return 0.5f * (a + b); });
    halve(trace_.right_power, [](float a, float b) { return 0.5f * (a + b); });
    for (auto& v : trace_.azimuth) halve(v, first);
    for (auto& v : trace_.distance) halve(v, first);
    for (auto& v : trace_.active) halve(v, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); });
    stride_ *= 2;
    trace_.block_seconds *= 2.0;
  }

  RenderTrace& trace_;
  int64_t stride_ = 1;
  int64_t blocks_in_point_ = 0;
  double sum_left_ = 0.0, sum_right_ = 0.0;
};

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

RenderSummary renderScene(TrelModuleCallback callback, const Scene& scene, SourceFeeds& feeds, bool trim_latency,
                          float output_gain, OutputWriter& output, RenderTrace& trace,
                          const ProgressSink& progress) {
  const auto started = std::chrono::steady_clock::now();
  const size_t n = scene.sources.size();

  const int64_t skip = trim_latency ? kDirectLatencyFrames : 0;
  const int64_t tail = tailFrames(scene);

  std::vector<std::unique_ptr<SourceInstance>> instances;
  for (size_t s = 0; s < n; ++s) instances.push_back(std::make_unique<SourceInstance>(callback));

  trace.source_names.clear();
  for (const SourceSpec& s : scene.sources) trace.source_names.push_back(printableName(s.name));
  trace.azimuth.assign(n, {});
  trace.distance.assign(n, {});
  trace.active.assign(n, {});
  trace.left_power.clear();
  trace.right_power.clear();
  trace.block_seconds = kBlockSeconds;
  trace.first_block_time_s = 0.0;

  TraceRecorder recorder(trace);

  std::vector<float> input(kFrames), left(kFrames), right(kFrames);
  std::vector<float> mix_left(kFrames), mix_right(kFrames);
  // Frames rendered, before trimming: known once every input has ended.
  int64_t total = INT64_MAX;
  for (int64_t b = 0;; ++b) {
    const int64_t first = b * kFrames;
    if (first >= total) break;
    const double time_s = static_cast<double>(first) / kRateHz;
    std::fill(mix_left.begin(), mix_left.end(), 0.0f);
    std::fill(mix_right.begin(), mix_right.end(), 0.0f);

    for (size_t s = 0; s < n; ++s) {
      const SourceState state = scene.sources[s].stateAt(time_s);
      instances[s]->apply(state);
      const double energy = feeds.fetch(s, first, input.data());

      instances[s]->process(input.data(), left.data(), right.data());
      for (int i = 0; i < kFrames; ++i) {
        mix_left[i] += left[i];
        mix_right[i] += right[i];
      }
      if (trace.recording) recorder.source(s, state, energy / static_cast<double>(kFrames) > kActiveLevel);
    }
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
      recorder.output(power_left / static_cast<double>(kFrames), power_right / static_cast<double>(kFrames));
    }

    if (const std::optional<int64_t> end = feeds.contentEnd(); end && total == INT64_MAX) total = *end + tail;
    // The part of the block that lies inside [skip, total).
    const int64_t keep_from = std::max<int64_t>(first, skip);
    const int64_t keep_to = std::min<int64_t>(first + kFrames, total);
    if (keep_to > keep_from) {
      const size_t offset = static_cast<size_t>(keep_from - first);
      output.write(mix_left.data() + offset, mix_right.data() + offset, static_cast<size_t>(keep_to - keep_from));
    }
    if (progress) progress(static_cast<double>(std::min(first + kFrames, total)) / kRateHz);
  }
  instances.clear();
  if (trace.recording) recorder.finish();

  RenderSummary summary;
  summary.audio_seconds = static_cast<double>(output.framesWritten()) / kRateHz;
  summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return summary;
}

}  // namespace velto::render
