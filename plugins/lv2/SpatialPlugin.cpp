#include "SpatialPlugin.h"

#include <algorithm>
#include <utility>

#include "session/Controls.h"

namespace velto::lv2 {

namespace {

// Frames of the stereo variant's mono sum, summed and rendered per pass.
constexpr uint32_t kMaxCallFrames = 8192;

// The blur switch is a control port a host may flip from its audio thread,
// so its stage exists from the start.
std::unique_ptr<session::HostSession> makeSession(double rate_hz,
                                                 std::shared_ptr<const HrirSet> hrirs = HrirSet::builtIn()) {
  return std::make_unique<session::HostSession>(rate_hz, session::BlurStage::kBuilt, std::move(hrirs));
}

}  // namespace

SpatialPlugin::SpatialPlugin(double rate_hz, Input input)
    : rate_hz_(rate_hz),
      input_(input),
      session_(makeSession(rate_hz)),
      sum_(input == Input::kStereo ? std::make_unique<float[]>(kMaxCallFrames) : nullptr) {}

SpatialPlugin::~SpatialPlugin() = default;

void SpatialPlugin::connectPort(uint32_t port, void* data) {
  switch (port) {
    case kPortInput: in_ = static_cast<const float*>(data); break;
    case kPortLeft: left_ = static_cast<float*>(data); break;
    case kPortRight: right_ = static_cast<float*>(data); break;
    case kPortLatency: latency_ = static_cast<float*>(data); break;
    default:
      if (port < kPortCount) {
        controls_in_[port] = static_cast<const float*>(data);
      } else if (port == kPortInputRight && input_ == Input::kStereo) {
        in_right_ = static_cast<const float*>(data);
      }
      break;
  }
}

// A complete new session before the old one goes, so that a failure leaves
// the instance as it was.
void SpatialPlugin::activate() {
  if (session_->heardAudio()) session_ = makeSession(rate_hz_, session_->hrirs());
}

// A port left unconnected keeps its control's default; a toggle is on above
// one half (session::setValue).
void SpatialPlugin::readControls(session::SourceSettings& s) const {
  for (const session::Control& c : session::kControls) {
    if (c.lv2_symbol == nullptr) continue;
    const float* port = controls_in_[c.lv2_port];
    session::setValue(s, c, port != nullptr ? *port : c.default_value);
  }
}

void SpatialPlugin::run(uint32_t frames) {
  if (latency_ != nullptr) *latency_ = static_cast<float>(latencyFrames());
  if (in_ == nullptr || left_ == nullptr || right_ == nullptr || (sum_ != nullptr && in_right_ == nullptr)) return;
  // Read once per call: within a call the ports do not change, and every
  // engine block of the call hears the same settings.
  readControls(session_->settings());
  if (sum_ == nullptr) {
    session_->process(in_, left_, right_, frames);
    return;
  }
  // The stereo variant's mean, so that a mono signal on both channels keeps
  // its level, in passes as long as its buffer; each pass is read whole
  // before any output is written, as a host may run the plug-in in place.
  for (uint32_t done = 0; done < frames;) {
    const auto n = static_cast<int32_t>(std::min<uint32_t>(frames - done, kMaxCallFrames));
    for (int32_t i = 0; i < n; ++i) sum_[i] = 0.5f * (in_[done + i] + in_right_[done + i]);
    session_->process(sum_.get(), left_ + done, right_ + done, n);
    done += static_cast<uint32_t>(n);
  }
}

}  // namespace velto::lv2
