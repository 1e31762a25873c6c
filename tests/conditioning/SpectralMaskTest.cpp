#include "conditioning/SpectralMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include "data/MaskTable.h"
#include "dsp/AlignedBuffer.h"
#include "pffft.h"
#include "support/AllocationCounter.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

using data::kMaskBins;
using data::kMaskTable;

constexpr int kBlock = 480;
constexpr int kFft = 1024;
constexpr int kFrame = 960;

std::vector<float> maskOf(const SpectralMask& stage) {
  return std::vector<float>(stage.mask(), stage.mask() + kMaskBins);
}

std::vector<float> row(int r) { return std::vector<float>(kMaskTable[r], kMaskTable[r] + kMaskBins); }

// Runs signal block by block and returns the output stream.
std::vector<float> run(SpectralMask& stage, const std::vector<float>& signal) {
  std::vector<float> out(signal.size());
  for (std::size_t at = 0; at + kBlock <= signal.size(); at += kBlock) {
    stage.process(test::block(&signal[at]), test::block(&out[at]));
  }
  return out;
}

// The symmetric Hann window of 960 points, in double precision.
double hann(int i) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (kFrame - 1)); }

// Zero-phase impulse response of a mask (table layout: DC, Nyquist, bins
// 1..511) on the 1024-point circle, by its cosine series.
std::vector<double> zeroPhaseResponse(const float* mask) {
  std::vector<double> h(kFft);
  for (int n = 0; n < kFft; ++n) {
    double sum = mask[0] + mask[1] * ((n % 2) ? -1.0 : 1.0);
    for (int k = 1; k < kFft / 2; ++k) sum += 2.0 * mask[k + 1] * std::cos(2.0 * M_PI * k * n / kFft);
    h[n] = sum / kFft;
  }
  return h;
}

// Clean zero-padded short-time filtering: every frame of two blocks is
// windowed, circularly convolved with the mask's response on 1024 points and
// overlap-added with a hop of one block; frames start one block before the
// stream, so the output lags the input by one block.
std::vector<double> referenceStft(const std::vector<float>& signal, const float* mask) {
  const std::vector<double> h = zeroPhaseResponse(mask);
  const int blocks = static_cast<int>(signal.size()) / kBlock;
  std::vector<double> out(signal.size() + kFft, 0.0);
  for (int f = 0; f < blocks; ++f) {
    const int start = (f - 1) * kBlock;  // frame f covers blocks f-1 and f
    std::vector<double> frame(kFft, 0.0);
    for (int i = 0; i < kFrame; ++i) {
      const int at = start + i;
      frame[i] = at >= 0 ? hann(i) * signal[at] : 0.0;
    }
    for (int j = 0; j < kFrame; ++j) {
      double y = 0.0;
      for (int i = 0; i < kFrame; ++i) y += frame[i] * h[(j - i + kFft) % kFft];
      out[f * kBlock + j] += y;  // output block f gets the frame's first half
    }
  }
  out.resize(signal.size());
  return out;
}

TEST(SpectralMask, NewStageHasAFlatMask) {
  SpectralMask stage;
  EXPECT_EQ(maskOf(stage), row(0));
}

TEST(SpectralMask, FlatMaskGivesTheWindowSumFromTheSecondBlockOn) {
  SpectralMask stage;
  const std::vector<float> ones(6 * kBlock, 1.0f);
  const std::vector<float> out = run(stage, ones);
  for (int i = 0; i < kBlock; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6) << "first block, sample " << i;
  for (int i = kBlock; i < 6 * kBlock; ++i) {
    ASSERT_GE(out[i], 0.998f - 1e-6f) << i;
    ASSERT_LE(out[i], 1.000f + 1e-6f) << i;
  }
}

struct RowCase {
  float angle;
  int row;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << std::setprecision(9) << c.angle << " deg, row " << c.row; }

class SpectralMaskRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(SpectralMaskRows, AngleOnARowCopiesThatRow) {
  SpectralMask stage;
  stage.setMaskAngle(GetParam().angle);
  EXPECT_EQ(maskOf(stage), row(GetParam().row));
}

INSTANTIATE_TEST_SUITE_P(Angles, SpectralMaskRows,
                         ::testing::Values(RowCase{180.0f, 0}, RowCase{-180.0f, 0}, RowCase{0.0f, 4},
                                           RowCase{360.0f, 4}, RowCase{90.0f, 2}, RowCase{270.0f, 2},
                                           RowCase{135.0f, 1}, RowCase{45.0f, 3}, RowCase{-45.0f, 3},
                                           RowCase{540.0f, 0}, RowCase{720.0f, 4},
                                           // b lies 7.6e-6 degrees above 90, within the 1e-5 rule.
                                           RowCase{std::nextafter(90.0f, 0.0f), 2}));

struct MixCase {
  float angle;
  int lower_row;
  int upper_row;
  double upper_weight;  // (180 - folded angle) / 45 - lower_row
};

void PrintTo(const MixCase& c, std::ostream* os) {
  *os << c.angle << " deg, rows " << c.lower_row << " and " << c.upper_row;
}

class SpectralMaskMixtures : public ::testing::TestWithParam<MixCase> {};

TEST_P(SpectralMaskMixtures, AngleBetweenRowsInterpolatesLinearly) {
  const MixCase c = GetParam();
  SpectralMask stage;
  stage.setMaskAngle(c.angle);
  const std::vector<float> mask = maskOf(stage);
  ASSERT_EQ(mask.size(), static_cast<std::size_t>(kMaskBins));
  for (int i = 0; i < kMaskBins; ++i) {
    const double expected =
        c.upper_weight * kMaskTable[c.upper_row][i] + (1.0 - c.upper_weight) * kMaskTable[c.lower_row][i];
    ASSERT_NEAR(mask[i], expected, 2e-6) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, SpectralMaskMixtures,
                         ::testing::Values(MixCase{30.0f, 3, 4, 1.0 / 3.0}, MixCase{-30.0f, 3, 4, 1.0 / 3.0},
                                           MixCase{160.0f, 0, 1, 4.0 / 9.0}, MixCase{200.0f, 0, 1, 4.0 / 9.0},
                                           MixCase{40.0f, 3, 4, 1.0 / 9.0}, MixCase{400.0f, 3, 4, 1.0 / 9.0},
                                           MixCase{100.0f, 1, 2, 7.0 / 9.0}));

TEST(SpectralMask, MirroredAnglesGiveIdenticalMasks) {
  const std::pair<float, float> pairs[] = {{-30.0f, 30.0f}, {200.0f, 160.0f}, {400.0f, 40.0f}, {-200.0f, 160.0f}};
  for (const auto& [a, b] : pairs) {
    SpectralMask sa, sb;
    sa.setMaskAngle(a);
    sb.setMaskAngle(b);
    EXPECT_EQ(maskOf(sa), maskOf(sb)) << a << " vs " << b;
  }
}

TEST(SpectralMask, AngleJustOutsideTheExactRowRuleInterpolates) {
  // b lies 1.5e-5 degrees above 90: interpolated, so a little of row 3 shows.
  SpectralMask stage;
  stage.setMaskAngle(std::nextafter(std::nextafter(90.0f, 0.0f), 0.0f));
  EXPECT_NE(maskOf(stage), row(2));
}

TEST(SpectralMask, HugeAnglesFoldExactly) {
  // Integers in float, reduced modulo 360 in exact integer arithmetic.
  const float angles[] = {1.0e10f, -7.5e12f, 1099511627776.0f, 3.0e17f};
  for (const float angle : angles) {
    const auto whole = static_cast<int64_t>(std::fabs(angle));
    SpectralMask huge, small;
    huge.setMaskAngle(angle);
    small.setMaskAngle(static_cast<float>(whole % 360));
    EXPECT_EQ(maskOf(huge), maskOf(small)) << angle;
  }
}

class SpectralMaskNonFinite : public ::testing::TestWithParam<float> {};

TEST_P(SpectralMaskNonFinite, NonFiniteAngleKeepsTheMask) {
  SpectralMask stage;
  stage.setMaskAngle(45.0f);
  stage.setMaskAngle(GetParam());
  EXPECT_EQ(maskOf(stage), row(3));
}

INSTANTIATE_TEST_SUITE_P(Angles, SpectralMaskNonFinite,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()));

TEST(SpectralMask, ImpulseReappearsOneBlockLaterAsTheMaskResponse) {
  for (const int r : {0, 4}) {
    SpectralMask stage;
    stage.setMaskAngle(180.0f - 45.0f * r);
    std::vector<float> signal(4 * kBlock, 0.0f);
    signal[0] = 1.0f;
    const std::vector<float> out = run(stage, signal);

    // The impulse sits at frame position 480 of the first frame only (the
    // window is zero where the second frame sees it).
    const std::vector<double> h = zeroPhaseResponse(kMaskTable[r]);
    const double w = hann(kBlock);
    for (int j = 0; j < 2 * kBlock; ++j) {
      const double expected = w * h[(j - kBlock + kFft) % kFft];
      ASSERT_NEAR(out[j], expected, 1e-6) << "row " << r << " sample " << j;
    }
    for (int j = 2 * kBlock; j < 4 * kBlock; ++j) ASSERT_NEAR(out[j], 0.0f, 1e-7) << "row " << r << " sample " << j;
  }
  // Flat mask: the impulse itself, weighted by the window sum at that point.
  SpectralMask flat;
  std::vector<float> signal(2 * kBlock, 0.0f);
  signal[0] = 1.0f;
  const std::vector<float> out = run(flat, signal);
  EXPECT_NEAR(out[kBlock], hann(0) + hann(kBlock), 1e-6);
  EXPECT_NEAR(out[kBlock + 1], 0.0f, 1e-6);
}

TEST(SpectralMask, NoiseMatchesCleanZeroPaddedFrames) {
  // Each frame sees zeros in its padding: a tail of the previous inverse
  // transform left there would add a wrapped copy into this frame.
  SpectralMask stage;
  stage.setMaskAngle(0.0f);
  std::vector<float> signal = noise(7 * kBlock, 77);
  std::fill(signal.begin() + 4 * kBlock, signal.end(), 0.0f);
  const std::vector<float> out = run(stage, signal);
  const std::vector<double> expected = referenceStft(signal, kMaskTable[4]);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 2e-5) << "sample " << i;
  // Once two silent frames have passed, the output is silent too.
  for (int i = 6 * kBlock; i < 7 * kBlock; ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

// The stage's arithmetic written out in the ordered spectrum layout, one
// operation at a time: window, ordered forward transform, mask on real and
// imaginary parts, a division by N, ordered backward transform, overlap-add.
// A flat mask (every gain 1) leaves out the transforms, the mask and the
// division, unless every_frame asks for them.
struct OrderedFormula {
  PFFFT_Setup* setup = pffft_new_setup(kFft, PFFFT_REAL);
  AlignedBuffer frame{kFft}, spectrum{kFft};
  std::vector<float> saved = std::vector<float>(kBlock, 0.0f);
  bool every_frame = false;
  ~OrderedFormula() { pffft_destroy_setup(setup); }

  void process(const float* in, float* out, const float* mask, const float* window) {
    std::copy_n(frame.data() + kBlock, kBlock, frame.data());
    std::copy_n(in, kBlock, frame.data() + kBlock);
    for (int i = 0; i < kFrame; ++i) spectrum[i] = window[i] * frame[i];
    if (every_frame || !std::all_of(mask, mask + kMaskBins, [](float g) { return g == 1.0f; })) transform(mask);
    for (int i = 0; i < kBlock; ++i) out[i] = saved[i] + spectrum[i];
    std::copy_n(spectrum.data() + kBlock, kBlock, saved.data());
  }

  void transform(const float* mask) {
    std::fill(spectrum.data() + kFrame, spectrum.data() + kFft, 0.0f);
    pffft_transform_ordered(setup, spectrum.data(), spectrum.data(), nullptr, PFFFT_FORWARD);
    spectrum[0] *= mask[0];
    spectrum[1] *= mask[1];
    for (int k = 1; k < kFft / 2; ++k) {
      spectrum[2 * k] *= mask[k + 1];
      spectrum[2 * k + 1] *= mask[k + 1];
    }
    for (int i = 0; i < kFft; ++i) spectrum[i] /= static_cast<float>(kFft);
    pffft_transform_ordered(setup, spectrum.data(), spectrum.data(), nullptr, PFFFT_BACKWARD);
  }
};

// The stage's window, 0.5 + 0.5 cos(pi (2i - 959) / 959) with pi as 3.1415926.
std::vector<float> stageWindow() {
  std::vector<float> window(kFrame);
  for (int i = 0; i < kFrame; ++i)
    window[i] = static_cast<float>(0.5 + 0.5 * std::cos(3.1415926 * (2.0 * i - (kFrame - 1)) / (kFrame - 1)));
  return window;
}

TEST(SpectralMask, OutputIsTheOrderedSpectrumFormulaBitForBit) {
  const std::vector<float> window = stageWindow();
  // Flat, a stored row, a mixture of two and flat again, changed between
  // blocks: the overlap-add carries each frame's tail across the switches.
  const float kAngles[] = {180.0f, 0.0f, 60.0f, 100.0f, 180.0f};
  SpectralMask stage;
  OrderedFormula formula;
  const std::vector<float> signal = noise(10 * kBlock, 91);
  std::vector<float> out(kBlock), expected(kBlock);
  for (int b = 0; b < 10; ++b) {
    stage.setMaskAngle(kAngles[b / 2]);
    formula.process(&signal[b * kBlock], expected.data(), stage.mask(), window.data());
    stage.process(test::block(&signal[b * kBlock]), test::block(out.data()));
    ASSERT_EQ(out, expected) << "block " << b;
  }
}

TEST(SpectralMask, FlatMaskSkipsTheTransformPairWithinItsRounding) {
  // The transform pair with unit gains is the identity but for rounding:
  // leaving it out moves the output by at most 2e-6 of its peak, at every
  // angle that folds onto 180 degrees.
  const std::vector<float> window = stageWindow();
  const std::vector<float> signal = noise(40 * kBlock, 180);
  for (const float angle : {180.0f, -180.0f, 540.0f, -900.0f, 180.0f + 7200.0f}) {
    SpectralMask stage;
    stage.setMaskAngle(angle);
    ASSERT_EQ(maskOf(stage), row(0)) << angle;
    OrderedFormula transformed;
    transformed.every_frame = true;
    std::vector<float> out(kBlock), expected(kBlock);
    double largest = 0.0, peak = 0.0;
    for (int b = 0; b < 40; ++b) {
      transformed.process(&signal[b * kBlock], expected.data(), stage.mask(), window.data());
      stage.process(test::block(&signal[b * kBlock]), test::block(out.data()));
      for (int i = 0; i < kBlock; ++i) {
        largest = std::max(largest, std::fabs(static_cast<double>(out[i]) - expected[i]));
        peak = std::max(peak, std::fabs(static_cast<double>(expected[i])));
      }
    }
    EXPECT_GT(largest, 0.0) << angle << ": the pair's rounding should show";
    EXPECT_LE(largest, 2e-6 * peak) << angle;
  }
}

TEST(SpectralMask, NewMaskAppliesFromTheNextBlock) {
  SpectralMask changed, fixed;
  changed.setMaskAngle(0.0f);
  fixed.setMaskAngle(0.0f);
  const std::vector<float> a = noise(kBlock, 1), b = noise(kBlock, 2);
  std::vector<float> out_changed(kBlock), out_fixed(kBlock);
  changed.process(test::block(a.data()), test::block(out_changed.data()));
  fixed.process(test::block(a.data()), test::block(out_fixed.data()));
  ASSERT_EQ(out_changed, out_fixed);
  changed.setMaskAngle(180.0f);
  changed.process(test::block(b.data()), test::block(out_changed.data()));
  fixed.process(test::block(b.data()), test::block(out_fixed.data()));
  EXPECT_NE(out_changed, out_fixed);
}

TEST(SpectralMask, InPlaceMatchesSeparateOutput) {
  SpectralMask in_place, separate;
  in_place.setMaskAngle(60.0f);
  separate.setMaskAngle(60.0f);
  for (int b = 0; b < 3; ++b) {
    const std::vector<float> input = noise(kBlock, 60 + b);
    std::vector<float> x = input, y(kBlock);
    in_place.process(test::block(x.data()), test::block(x.data()));
    separate.process(test::block(input.data()), test::block(y.data()));
    ASSERT_EQ(x, y) << "block " << b;
  }
}

TEST(SpectralMask, SettingAndProcessingAllocateNothing) {
  SpectralMask stage;
  std::vector<float> block = noise(kBlock, 9);
  test::AllocationCounter counter;
  stage.setMaskAngle(33.0f);
  stage.process(test::block(block.data()), test::block(block.data()));
  stage.process(test::block(block.data()), test::block(block.data()));
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace velto
