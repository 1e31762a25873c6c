#pragma once

// What a front end must sound like: the engine's own rendering of a signal
// under one set of settings, for the front ends' tests to hold their output
// against (the LV2 plug-in, the GStreamer element).
#include <cstddef>
#include <vector>

#include "dsp/AudioBlock.h"
#include "engine/SpatialAudioProcessor.h"
#include "session/SourceSettings.h"
#include "support/Signals.h"

namespace velto::test {

// 480-frame blocks, the settings handed over before the first block in the
// order the front ends use; the input padded to whole blocks, the output cut
// to its length.
inline Stereo renderEngine(const std::vector<float>& input, const session::SourceSettings& s) {
  SpatialAudioProcessor engine;
  engine.setFlag(SpatialAudioProcessor::kReverbFlag, s.reverb);
  engine.setFlag(SpatialAudioProcessor::kBlurFlag, s.blur);
  engine.setFlag(SpatialAudioProcessor::kAirAbsorbFlag, s.air_absorption);
  engine.setDistance(s.distance_m);
  engine.setMaskAngle(s.mask_angle_deg);
  engine.setReverbGain(s.reverb_gain);
  engine.setPosition(s.azimuth_deg, s.elevation_deg);
  const std::size_t blocks = (input.size() + kBlockFrames - 1) / kBlockFrames;
  std::vector<float> padded(input);
  padded.resize(blocks * kBlockFrames, 0.0f);
  Stereo out(padded.size());
  for (std::size_t b = 0; b < blocks; ++b) {
    // As every front end does: with the reverb on, the distance every block.
    if (b > 0 && s.reverb) engine.setDistance(s.distance_m);
    const std::size_t at = b * kBlockFrames;
    engine.process(padded.data() + at, out.left.data() + at, out.right.data() + at, kBlockFrames);
  }
  out.left.resize(input.size());
  out.right.resize(input.size());
  return out;
}

}  // namespace velto::test
