/*
 * Holds the two channels of kReverbResponse, stored one after the other, to expected figures for
 * onset, peak, energy, decay and tone. The parameterized tests run once per entry of kChannels,
 * reading raw integers for exact sample checks and the scaled copy from channel() for energy
 * measures. A last, separate test compares the channels with each other.
 */
#include "data/ReverbResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace velto::data {
namespace {

constexpr int kFrames = kReverbResponseFrames;

// Indices count from the channel's own start, so offset is added only when reading the table
// directly. The drop is the loudest 512-sample segment over the last one.
struct ChannelFigures {
  const char* name;
  int offset;  // first sample of the channel in the table
  int leading_zeros;
  int peak_index;
  int peak_value;
  double energy_db;
  int half_energy_index;
  int ninety_energy_index;
  double segment_drop_db;
};

// The figures a room response of this module is expected to show.
const ChannelFigures kChannels[] = {
    {"left", 0, 14, 610, 1328, -10.0, 964, 3701, 19.0},
    {"right", kFrames, 16, 266, 1067, -11.0, 1324, 4109, 17.0},
};

// Separate divisors let both extremes, 32767 and -32768, reach exactly 1 and -1.
double converted(int16_t s) { return s > 0 ? s / 32767.0 : s / 32768.0; }

std::vector<double> channel(const ChannelFigures& c) {
  std::vector<double> x(kFrames);
  for (int n = 0; n < kFrames; ++n) x[n] = converted(kReverbResponse[c.offset + n]);
  return x;
}

// The caller must keep first + count within x, as nothing checks it here.
double energy(const std::vector<double>& x, int first, int count) {
  double e = 0.0;
  for (int n = first; n < first + count; ++n) e += x[n] * x[n];
  return e;
}

// Squared first difference over energy: 2 for white noise, falling as the
// signal darkens.
double brightness(const std::vector<double>& x, int first, int count) {
  // Starting one sample in keeps the difference inside the stretch. The stretch must not be all
  // zeros, or the ratio becomes 0/0.
  double d = 0.0;
  for (int n = first + 1; n < first + count; ++n) d += (x[n] - x[n - 1]) * (x[n] - x[n - 1]);
  return d / energy(x, first, count);
}

class ReverbChannelTest : public ::testing::TestWithParam<ChannelFigures> {};

TEST_P(ReverbChannelTest, StartsWithSilenceThenLowLevelNoise) {
  const ChannelFigures& c = GetParam();
  for (int n = 0; n < c.leading_zeros; ++n) EXPECT_EQ(kReverbResponse[c.offset + n], 0) << n;
  EXPECT_NE(kReverbResponse[c.offset + c.leading_zeros], 0);
  // No direct spike: the first arrivals are well below the peak, and the
  // field builds up.
  const std::vector<double> x = channel(c);
  for (int n = c.leading_zeros; n < c.leading_zeros + 16; ++n)
    EXPECT_LT(std::abs(kReverbResponse[c.offset + n]), c.peak_value / 4) << n;
  // The windows differ in length, so energies are compared per sample. For the left channel they
  // are samples 14 to 141 against 256 to 767, which include the peak at 610.
  EXPECT_LT(energy(x, c.leading_zeros, 128) / 128.0, energy(x, 256, 512) / 512.0);
}

TEST_P(ReverbChannelTest, LargestMagnitudeSitsAtItsSampleOnly) {
  const ChannelFigures& c = GetParam();
  for (int n = 0; n < kFrames; ++n) {
    const int magnitude = std::abs(kReverbResponse[c.offset + n]);
    // The sign of the peak is ignored, and the strict comparison elsewhere rules out a second
    // sample of equal magnitude.
    if (n == c.peak_index)
      EXPECT_EQ(magnitude, c.peak_value);
    else
      EXPECT_LT(magnitude, c.peak_value) << n;
  }
}

TEST_P(ReverbChannelTest, EnergyArrivesOnSchedule) {
  const ChannelFigures& c = GetParam();
  const std::vector<double> x = channel(c);
  const double total = energy(x, 0, kFrames);
  EXPECT_NEAR(10.0 * std::log10(total), c.energy_db, 0.3);
  double sum = 0.0;
  int half = -1, ninety = -1;
  // The scan can stop at 90 percent because the halfway point is always reached by then. An index
  // left at -1 would fail the checks below.
  for (int n = 0; n < kFrames && ninety < 0; ++n) {
    sum += x[n] * x[n];
    if (half < 0 && sum >= 0.5 * total) half = n;
    if (sum >= 0.9 * total) ninety = n;
  }
  // The tolerance scales with the index: about 29 samples around 964 for the left channel.
  EXPECT_NEAR(half, c.half_energy_index, 0.03 * c.half_energy_index);
  EXPECT_NEAR(ninety, c.ninety_energy_index, 0.02 * c.ninety_energy_index);
}

TEST_P(ReverbChannelTest, DecaysFromLoudestToLastSegmentWithoutFade) {
  const ChannelFigures& c = GetParam();
  const std::vector<double> x = channel(c);
  double loudest = 0.0;
  for (int s = 0; s < kFrames / 512; ++s) loudest = std::max(loudest, energy(x, 512 * s, 512));
  const double last = energy(x, kFrames - 512, 512);
  // A drop of 19 dB means the loudest segment carries about 79 times the energy of the last.
  EXPECT_NEAR(10.0 * std::log10(loudest / last), c.segment_drop_db, 1.0);
  // Cut, not faded: the final 128 samples are as loud as the last segment.
  EXPECT_GT(energy(x, kFrames - 128, 128) / 128.0, 0.5 * last / 512.0);
  EXPECT_NE(kReverbResponse[c.offset + kFrames - 1], 0);
}

TEST_P(ReverbChannelTest, TailIsDarkerThanTheBuildUp) {
  const ChannelFigures& c = GetParam();
  const std::vector<double> x = channel(c);
  // Brightness is a ratio to energy, so the tail's lower level does not affect it; only its
  // spectrum does.
  EXPECT_LT(brightness(x, kFrames - 2048, 2048), 0.7 * brightness(x, c.leading_zeros, 2048));
}

// The generator ends each test's name in left or right instead of an index, so the names must stay
// unique.
INSTANTIATE_TEST_SUITE_P(Channels, ReverbChannelTest, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReverbResponseTest, ChannelsAreWeaklyCorrelated) {
  const std::vector<double> left = channel(kChannels[0]);
  const std::vector<double> right = channel(kChannels[1]);
  double lr = 0.0;
  for (int n = 0; n < kFrames; ++n) lr += left[n] * right[n];
  // Dividing by the root of both energies removes level: identical channels would give 1,
  // unrelated ones about 0.
  EXPECT_NEAR(lr / std::sqrt(energy(left, 0, kFrames) * energy(right, 0, kFrames)), 0.14, 0.02);
}

}  // namespace
}  // namespace velto::data
