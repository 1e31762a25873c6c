#pragma once

#include <cstdint>

namespace velto {

// A smoothed distance law: each step moves the gain a fixed fraction of the
// way toward the law's target, so that after sample_rate / 100 steps (480
// at 48 kHz: 4.8 s of 10 ms blocks) 1 % of the difference remains.
// Referenced to 1 m.
class DistanceGain {
 public:
  explicit DistanceGain(int32_t sample_rate);

  // Toward 1/d, capped at 1 (the direct path: -6 dB per doubling).
  float stepInverseDistance(float distance);
  // Toward 1/sqrt(d), uncapped (the reverberation: -3 dB per doubling).
  float stepInverseSqrtDistance(float distance);

  float gain() const { return gain_; }

  // Back to a new law's gain of 1 (the 1 m reference), from which the next
  // steps move again.
  void reset() { gain_ = 1.0f; }

 private:
  float gain_ = 1.0f;
  float coefficient_;  // of the difference kept per step
};

}  // namespace velto
