/*
 * Compares BlurFilter with a Gaussian kernel computed in double precision. An impulse, a constant
 * and several sines show that the stage convolves with that kernel, with its gain and its delay.
 * The kernel is as long as one block, so each output block is the block's own convolution plus a
 * tail left by the block before; the noise test rebuilds both parts by direct summation. The
 * remaining tests cover in-place use, refused lengths and allocations.
 */
#include "conditioning/BlurFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

constexpr int kBlock = 480;
constexpr int kLength = 480;
constexpr float kSigma = 50.0f;

// exp(-(i - 239.5)^2 / (2 * 50^2)) / (2 * 50 / 3), in double precision.
std::vector<double> referenceKernel() {
  // The centre, 239.5, lies between two taps, so the kernel is symmetric and taps 239 and 240
  // share the maximum of about 0.030. The divisor 33.33 does not normalise the sum to 1, so the
  // stage amplifies low frequencies.
  std::vector<double> k(kLength);
  for (int i = 0; i < kLength; ++i) {
    const double t = i - 239.5;
    k[i] = std::exp(-t * t / (2.0 * kSigma * kSigma)) / (2.0 * kSigma / 3.0);
  }
  return k;
}

// Handles whole blocks only: samples after the last full block are not processed and stay zero in
// the result.
std::vector<float> run(BlurFilter& stage, const std::vector<float>& signal) {
  std::vector<float> out(signal.size());
  for (std::size_t at = 0; at + kBlock <= signal.size(); at += kBlock) {
    stage.process(test::block(&signal[at]), test::block(&out[at]));
  }
  return out;
}

TEST(BlurFilter, FirstBlockImpulseResponseIsTheKernel) {
  BlurFilter stage(kLength, kSigma);
  std::vector<float> signal(2 * kBlock, 0.0f);
  signal[0] = 1.0f;
  const std::vector<float> out = run(stage, signal);
  const std::vector<double> kernel = referenceKernel();
  for (int i = 0; i < kLength; ++i) ASSERT_NEAR(out[i], kernel[i], 1e-6) << "tap " << i;
  // An impulse at sample 0 ends with tap 479, so anything in the second block would be a tail that
  // should not be there.
  for (int i = kBlock; i < 2 * kBlock; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6) << "second block, sample " << i;
  // The outermost taps are smaller than the 1e-6 tolerance of the loop above, which would accept
  // zero in their place. They are checked here with a tighter one.
  EXPECT_NEAR(out[0], 3.1252e-7, 3e-9);  // transform rounding is about 1e-9
  EXPECT_NEAR(out[479], 3.1252e-7, 3e-9);
  EXPECT_NEAR(out[239], 0.030, 1e-4);
  EXPECT_NEAR(out[240], out[239], 1e-6);
}

TEST(BlurFilter, ConstantInputRisesToTheKernelSum) {
  BlurFilter stage(kLength, kSigma);
  // During the first block the output is the running sum of the taps, which are all positive, so
  // it can only rise. The slack of 1e-6 allows for transform rounding.
  const std::vector<float> out = run(stage, std::vector<float>(5 * kBlock, 1.0f));
  for (int i = 1; i < kBlock; ++i) ASSERT_GE(out[i], out[i - 1] - 1e-6f) << i;
  // 3 * sqrt(2 pi) / 2 = 3.7599 (+11.5 dB), the sum of the taps.
  for (int i = kBlock; i < 5 * kBlock; ++i) ASSERT_NEAR(out[i], 3.7599, 2e-4) << i;
}

struct SineCase {
  double frequency_hz;
  double gain;  // |sum over taps of kernel[n] exp(-i w n)|
};

void PrintTo(const SineCase& c, std::ostream* os) { *os << c.frequency_hz << " Hz"; }

class BlurFilterSine : public ::testing::TestWithParam<SineCase> {};

TEST_P(BlurFilterSine, SineComesOutScaledAndDelayedByHalfTheKernel) {
  const SineCase c = GetParam();
  const double w = 2.0 * M_PI * c.frequency_hz / 48000.0;
  constexpr int kBlocks = 20;
  constexpr int kSettled = 5;  // the kernel spans one block
  std::vector<float> signal(kBlocks * kBlock);
  for (std::size_t n = 0; n < signal.size(); ++n) signal[n] = static_cast<float>(std::sin(w * n));
  BlurFilter stage(kLength, kSigma);
  const std::vector<float> out = run(stage, signal);

  // Projections over whole periods (7200 samples hold 15 periods of 100 Hz).
  double s = 0.0, co = 0.0;
  // This gives 15 * 480 = 7200 samples. The other frequencies also fit whole periods into it (30,
  // 45 and 75), so the sine and cosine projections do not leak into each other.
  const int count = (kBlocks - kSettled) * kBlock;
  for (int n = kSettled * kBlock; n < kBlocks * kBlock; ++n) {
    s += out[n] * std::sin(w * n);
    co += out[n] * std::cos(w * n);
  }
  s *= 2.0 / count;
  co *= 2.0 / count;
  // out[n] = gain * sin(w (n - 239.5))
  const double phase = w * 239.5;
  EXPECT_NEAR(std::hypot(s, co), c.gain, 1e-3);
  // Expanding sin(wn - phase) gives cos(phase) on the sine and -sin(phase) on the cosine, so these
  // two lines check the delay while the one above checks only the size.
  EXPECT_NEAR(s, c.gain * std::cos(phase), 1e-3);
  EXPECT_NEAR(co, -c.gain * std::sin(phase), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, BlurFilterSine,
                         ::testing::Values(SineCase{100.0, 3.035}, SineCase{200.0, 1.596}, SineCase{300.0, 0.547},
                                           SineCase{500.0, 0.018}));

TEST(BlurFilter, TailLeftBeforeAPauseIsAddedAfterIt) {
  // Blocks skipped while the stage is switched off do not exist for it: the
  // first block after the pause hears the tail of the last one before.
  BlurFilter stage(kLength, kSigma);
  const std::vector<float> before = noise(kBlock, 1);
  const std::vector<float> after = noise(kBlock, 2);
  std::vector<float> out(kBlock);
  stage.process(test::block(before.data()), test::block(out.data()));
  stage.process(test::block(after.data()), test::block(out.data()));

  const std::vector<double> kernel = referenceKernel();
  double tail_energy = 0.0;
  for (int n = 0; n < kBlock; ++n) {
    double own = 0.0, tail = 0.0;
    for (int k = 0; k < kLength; ++k) {
      // For n = 0 only tap 0 meets the new block and taps 1 to 479 read before[479] down to
      // before[1]. For n = 479 every tap lies in the new block and the tail is zero.
      const int at = n - k;
      if (at >= 0) own += kernel[k] * after[at];
      else tail += kernel[k] * before[kBlock + at];
    }
    ASSERT_NEAR(out[n], own + tail, 1e-5) << "sample " << n;
    tail_energy += tail * tail;
  }
  // Makes sure the tail is large enough for the comparison above to depend on it.
  EXPECT_GT(tail_energy, 1e-3);
}

TEST(BlurFilter, InPlaceMatchesSeparateOutput) {
  BlurFilter in_place(kLength, kSigma), separate(kLength, kSigma);
  for (int b = 0; b < 3; ++b) {
    const std::vector<float> input = noise(kBlock, 10 + b);
    std::vector<float> x = input, y(kBlock);
    in_place.process(test::block(x.data()), test::block(x.data()));
    separate.process(test::block(input.data()), test::block(y.data()));
    ASSERT_EQ(x, y) << "block " << b;
  }
}

TEST(BlurFilter, NonPositiveLengthIsRefusedSilently) {
  for (const int32_t length : {0, -5}) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(BlurFilter(length, kSigma), std::invalid_argument) << length;
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << length;
  }
}

TEST(BlurFilter, ProcessingAllocatesNothing) {
  BlurFilter stage(kLength, kSigma);
  std::vector<float> block = noise(kBlock, 4);
  test::AllocationCounter counter;
  stage.process(test::block(block.data()), test::block(block.data()));
  stage.process(test::block(block.data()), test::block(block.data()));
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace velto
