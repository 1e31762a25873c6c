#pragma once

// Drives the plug-in in-process through its LV2 descriptor, exactly as a
// host calls it.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Descriptor.h"
#include "Ports.h"
#include "session/Controls.h"
#include "support/EngineReference.h"
#include "support/Signals.h"

namespace velto::lv2::test {

// The signals, the stereo buffers and the engine's reference rendering are
// every front end's (support/).
using velto::test::allFinite;
using velto::test::bestLag;
using velto::test::randomCalls;
using velto::test::renderEngine;
using velto::test::Stereo;
using velto::test::talkerNoise;

// One plug-in instance (the mono plug-in, or the descriptor given) with its
// control ports held here.
class PluginInstance {
 public:
  explicit PluginInstance(double rate_hz, const LV2_Feature* const* features = nullptr,
                          const LV2_Descriptor& plugin = descriptor())
      : descriptor_(plugin), handle_(plugin.instantiate(&plugin, rate_hz, "", features)) {
    for (const session::Control& c : session::kControls)
      if (c.lv2_symbol != nullptr) controls_[c.lv2_port] = c.default_value;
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
  float& control(uint32_t port) { return controls_[port]; }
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
  // Any other port, and the handle an extension's functions take.
  void connect(uint32_t port, void* data) { descriptor_.connect_port(handle_, port, data); }
  LV2_Handle handle() const { return handle_; }

  // The whole input in calls of the given sizes (repeated cyclically).
  Stereo render(const std::vector<float>& input, const std::vector<uint32_t>& calls) {
    Stereo out(input.size());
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

}  // namespace velto::lv2::test
