/*
 * Exercises Biquad as a peak, as a high shelf and as part of a cascade. Most tests design a
 * section, push a unit impulse through it one sample at a time and read the gain in decibels from
 * the response. Others redesign a section while it is still ringing, to pin down that a design
 * call replaces the coefficients and leaves the history alone. The last two check the bilinear
 * transform by itself, and the cascade routine against plain section-by-section filtering.
 */
#include "conditioning/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FrequencyResponse.h"

namespace velto {
namespace {

using test::gainDbAt;

// Long enough for every design used here to ring down below float rounding.
constexpr int kResponseLength = 8192;

// process works in place on the referenced sample, so the impulse turns into the response. The
// section keeps its history afterwards, so a second call on the same section would not start from
// rest.
std::vector<float> impulseResponse(Biquad& section, int length = kResponseLength) {
  std::vector<float> h(length, 0.0f);
  h[0] = 1.0f;
  for (float& x : h) section.process(x);
  return h;
}

struct PeakCase {
  float frequency_hz;
  float gain_db;
  float q;
};

void PrintTo(const PeakCase& c, std::ostream* os) {
  *os << c.frequency_hz << " Hz " << c.gain_db << " dB Q " << c.q;
}

class BiquadZeroGain : public ::testing::TestWithParam<PeakCase> {};

// At 0 dB the numerator and denominator of a section are equal and cancel, whatever the centre and
// Q. The response must therefore be the impulse itself, with no ringing beyond rounding.
TEST_P(BiquadZeroGain, PeakAndShelfAtZeroDecibelsPassTheSignalUnchanged) {
  const PeakCase c = GetParam();
  Biquad peak;
  peak.designPeak(c.frequency_hz, 0.0f, c.q);
  Biquad shelf;
  shelf.designHighShelf(c.frequency_hz, 0.0f, 0.707f, 0.707f);
  const std::vector<float> hp = impulseResponse(peak, 256);
  const std::vector<float> hs = impulseResponse(shelf, 256);
  for (int n = 0; n < 256; ++n) {
    const float expected = n == 0 ? 1.0f : 0.0f;
    ASSERT_NEAR(hp[n], expected, 1e-6) << "peak, sample " << n;
    ASSERT_NEAR(hs[n], expected, 1e-6) << "shelf, sample " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, BiquadZeroGain,
                         ::testing::Values(PeakCase{1000.0f, 0.0f, 4.318477f},
                                           PeakCase{4000.0f, 0.0f, 4.31847f},
                                           PeakCase{9000.0f, 0.0f, 5.763566f},
                                           PeakCase{16000.0f, 0.0f, 5.763566f},
                                           PeakCase{10176.111f, 0.0f, 0.707f}));

class BiquadPeakGain : public ::testing::TestWithParam<PeakCase> {};

// The bell reaches its full design gain at the centre only, which makes this the one frequency
// where the gain can be checked without knowing Q.
TEST_P(BiquadPeakGain, ResponseAtTheCentreIsTheDesignGain) {
  const PeakCase c = GetParam();
  Biquad section;
  section.designPeak(c.frequency_hz, c.gain_db, c.q);
  const std::vector<float> h = impulseResponse(section);
  EXPECT_NEAR(gainDbAt(h, c.frequency_hz), c.gain_db, 0.005);
  // Far from the centre the bell has no effect.
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.005);
  EXPECT_NEAR(gainDbAt(h, 24000.0), 0.0, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Designs, BiquadPeakGain,
                         ::testing::Values(PeakCase{4000.0f, 9.5f, 4.318477f},
                                           PeakCase{9000.0f, -10.5f, 5.763566f},
                                           PeakCase{1000.0f, 7.5f, 4.318477f},
                                           PeakCase{16000.0f, -7.5f, 5.763566f},
                                           PeakCase{6200.0f, -8.0f, 1.41421f}));

// The corner is where half of the decibel gain is reached, not the -3 dB point: a -0.5 dB shelf
// reads -0.25 dB there.
TEST(Biquad, HighShelfIsFlatAtDcHalfwayAtTheCornerAndFullAtNyquist) {
  Biquad section;
  section.designHighShelf(10176.111f, -0.5f, 0.707f, 0.707f);
  const std::vector<float> h = impulseResponse(section);
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.001);
  EXPECT_NEAR(gainDbAt(h, 10176.111), -0.25, 0.001);
  EXPECT_NEAR(gainDbAt(h, 24000.0), -0.5, 0.001);
}

TEST(Biquad, HighShelfCutOfTwentyFiveDecibels) {
  Biquad section;
  section.designHighShelf(11727.5f, -25.0f, 0.707f, 0.707f);
  const std::vector<float> h = impulseResponse(section);
  EXPECT_NEAR(gainDbAt(h, 0.0), 0.0, 0.001);
  EXPECT_NEAR(gainDbAt(h, 11727.5), -12.5, 0.005);
  EXPECT_NEAR(gainDbAt(h, 24000.0), -25.0, 0.005);
}

class BiquadBoostCut : public ::testing::TestWithParam<PeakCase> {};

// A peak with the negated gain is the exact inverse of the boost: its numerator is the boost's
// denominator and the other way round. In series the two leave the impulse as it was, up to float
// rounding.
TEST_P(BiquadBoostCut, BoostFollowedByEqualCutIsIdentity) {
  const PeakCase c = GetParam();
  Biquad boost;
  boost.designPeak(c.frequency_hz, c.gain_db, c.q);
  Biquad cut;
  cut.designPeak(c.frequency_hz, -c.gain_db, c.q);
  std::vector<float> h(1024, 0.0f);
  h[0] = 1.0f;
  for (float& x : h) {
    boost.process(x);
    cut.process(x);
  }
  EXPECT_NEAR(h[0], 1.0f, 1e-5);
  for (int n = 1; n < 1024; ++n) ASSERT_NEAR(h[n], 0.0f, 1e-5) << "sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Designs, BiquadBoostCut,
                         ::testing::Values(PeakCase{4000.0f, 9.5f, 4.318477f},
                                           PeakCase{9000.0f, 10.5f, 5.763566f},
                                           PeakCase{1000.0f, 7.5f, 4.318477f},
                                           PeakCase{6200.0f, 8.0f, 1.41421f}));

TEST(Biquad, RedesignMidImpulseContinuesTheHistory) {
  Biquad straight;
  straight.designPeak(1000.0f, 7.5f, 4.318477f);
  Biquad redesigned;
  redesigned.designPeak(1000.0f, 7.5f, 4.318477f);
  for (int n = 0; n < 200; ++n) {
    float a = n == 0 ? 1.0f : 0.0f;
    float b = a;
    straight.process(a);
    // The coefficients are the same as before, so only a change to the history could make the two
    // outputs part from here on.
    if (n == 50) redesigned.designPeak(1000.0f, 7.5f, 4.318477f);
    redesigned.process(b);
    ASSERT_EQ(a, b) << "sample " << n;
  }
}

TEST(Biquad, RedesignToAnotherFilterKeepsRingingFromTheOldState) {
  Biquad section;
  section.designPeak(1000.0f, 7.5f, 4.318477f);
  float ringing = 0.0f;
  for (int n = 0; n < 60; ++n) {
    float x = n == 0 ? 1.0f : 0.0f;
    if (n == 50) section.designPeak(4000.0f, 9.5f, 4.318477f);
    section.process(x);
    // From sample 50 on the input is zero, so what comes out is the old state ringing through the
    // new coefficients.
    if (n >= 50) ringing = std::max(ringing, std::fabs(x));
  }
  // A cleared history would give silence for the zero input after the redesign.
  EXPECT_GT(ringing, 1e-3f);
}

TEST(Biquad, BilinearTransformKeepsTheGainsAtDcAndNyquist) {
  // s-domain DC gain is B0 / A0; s -> infinity maps to z = -1, gain B2 / A2.
  float a2 = 2.0e-9f, a1 = 3.0e-5f, a0 = 1.5f;
  float b2 = 6.0e-9f, b1 = 1.0e-5f, b0 = 0.5f;
  // The arguments are overwritten in place and change meaning: a0 goes in as the constant term in
  // s and comes out as the leading term in z, normalised to 1.
  Biquad::bilinearTransform(a2, a1, a0, b2, b1, b0, 48000.0f);
  EXPECT_EQ(a0, 1.0f);
  // The plain sum evaluates the polynomials at z = 1, which is DC. The alternating sum on the next
  // line evaluates them at z = -1, which is Nyquist, where the expected gain is 6e-9 / 2e-9 = 3.
  EXPECT_NEAR((b0 + b1 + b2) / (a0 + a1 + a2), 0.5 / 1.5, 1e-5);
  EXPECT_NEAR((b0 - b1 + b2) / (a0 - a1 + a2), 6.0 / 2.0, 1e-4);
}

TEST(Biquad, CascadeEqualsSectionAfterSectionBitForBit) {
  // One to five sections (a shelf ahead of four peaks, as the air absorber
  // and the rear equaliser), over blocks of several lengths so that the
  // carried history counts too: the full block, and lengths at and around
  // the lanes' skew (two samples a section), where a block ends before every
  // section has seen a sample.
  const int kLengths[] = {480, 1, 2, 3, 7, 8, 9, 10, 33};
  for (int n = 1; n <= Biquad::kMaxCascade; ++n) {
    std::vector<Biquad> by_block(n), by_sample(n);
    const float centres[] = {1000.0f, 4000.0f, 9000.0f, 14000.0f};
    for (int k = 0; k < n; ++k) {
      // Both groups get identical designs but separate histories, so each can run the same signal
      // its own way.
      for (auto* group : {&by_block, &by_sample}) {
        if (k == 0 && n == Biquad::kMaxCascade)
          (*group)[k].designHighShelf(10176.111f, -1.5f, 0.707f, 0.707f);
        else
          (*group)[k].designPeak(centres[k % 4], k % 2 ? -8.0f : 6.5f, 4.3f);
      }
    }
    // The pointers refer to elements of by_sample, which must not be resized while this list is in
    // use.
    std::vector<Biquad*> sections;
    for (auto& b : by_sample) sections.push_back(&b);
    uint32_t seed = 5;
    for (int length : kLengths) {
      std::vector<float> a(length), b(length);
      for (float& v : a) {
        // Unsigned wrap-around is intended here. The top 24 bits fit a float exactly, and dividing
        // by 2^23 and subtracting 1 gives values from -1 up to just below 1.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
      }
      b = a;
      for (auto& section : by_block)
        for (float& v : a) section.process(v);
      // The sections are not reset between lengths, so an error in the state left by a short block
      // also surfaces in the blocks after it.
      Biquad::processCascade(sections, b);
      for (int i = 0; i < length; ++i) ASSERT_EQ(a[i], b[i]) << "n=" << n << " length " << length << " i=" << i;
    }
  }
}

}  // namespace
}  // namespace velto
