#pragma once

#include <array>
#include <cstddef>

// The interaural cues of a two-ear signal at 48 kHz, measured one way for a
// head model's responses, a table's records and a rendered stereo stream.
namespace velto::test {

struct InterauralCues {
  static constexpr std::array<double, 5> kBandCentresHz = {500.0, 1000.0, 2000.0, 4000.0, 8000.0};
  // Right ear behind the left, in samples (negative when the right ear
  // leads): where the cross-correlation below 1.5 kHz peaks, refined by a
  // parabola through the peak and its neighbours.
  double delay_samples;
  // Left over right, per octave band, in dB.
  std::array<double, kBandCentresHz.size()> level_difference_db;
};

// A response of up to 2048 samples is one frame, zero-padded; a longer
// signal is averaged over Hann-windowed frames of 2048 with a hop of 1024.
InterauralCues interauralCues(const float* left, const float* right, std::size_t length);

}  // namespace velto::test
