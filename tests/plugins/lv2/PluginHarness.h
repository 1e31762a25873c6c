#pragma once

// Drives the plug-in in-process through its LV2 descriptor, exactly as a
// host calls it, and renders signals through the engine directly for
// comparison.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Descriptor.h"
#include "Ports.h"
#include "dsp/AudioBlock.h"
#include "engine/SpatialAudioProcessor.h"
#include "session/SourceSettings.h"

namespace velto::lv2::test {

struct Stereo {
  std::vector<float> left, right;
};

// One plug-in instance (the mono plug-in, or the descriptor given) with its
// control ports held here.
class PluginInstance {
 public:
  explicit PluginInstance(double rate_hz, const LV2_Feature* const* features = nullptr,
                          const LV2_Descriptor& plugin = descriptor())
      : descriptor_(plugin), handle_(plugin.instantiate(&plugin, rate_hz, "", features)) {
    controls_[kPortAzimuth] = 0.0f;
    controls_[kPortElevation] = 0.0f;
    controls_[kPortDistance] = 1.0f;
    controls_[kPortMaskAngle] = 180.0f;
    controls_[kPortReverbGain] = 1.0f;
    controls_[kPortReverb] = 0.0f;
    controls_[kPortBlur] = 0.0f;
    controls_[kPortAirAbsorption] = 1.0f;
    controls_[kPortListenerYaw] = 0.0f;
    if (handle_ == nullptr) return;
    for (uint32_t p = kPortAzimuth; p < kPortCount; ++p) descriptor_.connect_port(handle_, p, &controls_[p]);
    descriptor_.activate(handle_);
  }
  ~PluginInstance() {
    if (handle_ == nullptr) return;
    descriptor_.deactivate(handle_);
    descriptor_.cleanup(handle_);
  }
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  bool valid() const { return handle_ != nullptr; }
  float& control(Port port) { return controls_[port]; }
  float latency() const { return controls_[kPortLatency]; }
  void connectAudio(const float* in, float* left, float* right) {
    descriptor_.connect_port(handle_, kPortInput, const_cast<float*>(in));
    descriptor_.connect_port(handle_, kPortLeft, left);
    descriptor_.connect_port(handle_, kPortRight, right);
  }
  // The stereo variant's two input channels and the ears.
  void connectStereoAudio(const float* in_left, const float* in_right, float* left, float* right) {
    connectAudio(in_left, left, right);
    descriptor_.connect_port(handle_, kPortInputRight, const_cast<float*>(in_right));
  }
  void run(uint32_t frames) { descriptor_.run(handle_, frames); }

  // The whole input in calls of the given sizes (repeated cyclically).
  Stereo render(const std::vector<float>& input, const std::vector<uint32_t>& calls) {
    Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    size_t done = 0;
    for (size_t c = 0; done < input.size(); ++c) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(calls[c % calls.size()], input.size() - done));
      connectAudio(input.data() + done, out.left.data() + done, out.right.data() + done);
      run(n);
      done += n;
    }
    return out;
  }

 private:
  const LV2_Descriptor& descriptor_;
  LV2_Handle handle_;
  float controls_[kPortCount] = {};
};

// Host call sizes drawn uniformly from [1, max_frames].
inline std::vector<uint32_t> randomCalls(size_t count, uint32_t max_frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> size(1, max_frames);
  std::vector<uint32_t> calls(count);
  for (auto& c : calls) c = size(rng);
  return calls;
}

// Voice-band noise at about -20 dBFS: below the output compressors' threshold.
inline std::vector<float> talkerNoise(size_t frames, unsigned seed, float amplitude = 0.1f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> x(frames);
  for (auto& v : x) v = dist(rng);
  return x;
}

// The engine's own rendering: 480-frame blocks, the settings handed over
// before the first block in the order the plug-in uses.
inline Stereo renderEngine(const std::vector<float>& input, const session::SourceSettings& s) {
  SpatialAudioProcessor engine;
  engine.setFlag(SpatialAudioProcessor::kReverbFlag, s.reverb);
  engine.setFlag(SpatialAudioProcessor::kBlurFlag, s.blur);
  engine.setFlag(SpatialAudioProcessor::kAirAbsorbFlag, s.air_absorption);
  engine.setDistance(s.distance_m);
  engine.setMaskAngle(s.mask_angle_deg);
  engine.setReverbGain(s.reverb_gain);
  engine.setPosition(s.azimuth_deg, s.elevation_deg);
  const size_t blocks = (input.size() + kBlockFrames - 1) / kBlockFrames;
  std::vector<float> padded(input);
  padded.resize(blocks * kBlockFrames, 0.0f);
  Stereo out{std::vector<float>(padded.size()), std::vector<float>(padded.size())};
  for (size_t b = 0; b < blocks; ++b) {
    // As every front end does: with the reverb on, the distance every block.
    if (b > 0 && s.reverb) engine.setDistance(s.distance_m);
    const size_t at = b * kBlockFrames;
    engine.process(padded.data() + at, out.left.data() + at, out.right.data() + at, kBlockFrames);
  }
  out.left.resize(input.size());
  out.right.resize(input.size());
  return out;
}

inline bool allFinite(const std::vector<float>& x) {
  for (float v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

// The lag (in fractional frames) at which b best matches a, searched over
// [lo, hi], refined by a parabola through the peak's neighbours.
inline double bestLag(const std::vector<float>& a, const std::vector<float>& b, int lo, int hi) {
  auto corr = [&](int lag) {
    double sum = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j >= 0 && j < static_cast<long>(a.size())) sum += static_cast<double>(a[j]) * b[i];
    }
    return sum;
  };
  int best = lo;
  double best_value = -1e300;
  std::vector<double> values;
  for (int lag = lo; lag <= hi; ++lag) {
    values.push_back(corr(lag));
    if (values.back() > best_value) {
      best_value = values.back();
      best = lag;
    }
  }
  if (best == lo || best == hi) return best;
  const double y0 = values[best - lo - 1], y1 = values[best - lo], y2 = values[best - lo + 1];
  return best + 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
}

}  // namespace velto::lv2::test
