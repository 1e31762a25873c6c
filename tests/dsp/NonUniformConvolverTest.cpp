#include "dsp/NonUniformConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dsp/PartitionedConvolver.h"
#include "support/AllocationCounter.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::convolve;
using test::noise;

constexpr int kCall = 480;
constexpr int kBlock = 128;
constexpr int kDelay = 96;  // 480 mod 128
constexpr int kFadeBlocks = 4;

// A response cut for a tail of L-tap partitions: head [0, 2L - 256), tail from there.
struct Split {
  Split(const std::vector<float>& h, int tail_block) : head_length(2 * tail_block - 2 * kBlock) {
    const int n = static_cast<int>(h.size());
    head = std::make_unique<PartitionedSpectra>(h.data(), std::min(head_length, n), head_length, kBlock, 2 * kBlock);
    const int tail_length = std::max(n - head_length, 0);
    std::vector<float> tail_taps(h.begin() + std::min(head_length, n), h.end());
    tail_taps.resize(std::max(tail_length, 1), 0.0f);
    tail = std::make_unique<PartitionedSpectra>(tail_taps.data(), tail_length, std::max(tail_length, tail_block),
                                                tail_block, 2 * tail_block);
  }
  int head_length;
  std::unique_ptr<PartitionedSpectra> head, tail;
};

std::unique_ptr<NonUniformConvolver> make(const std::vector<const Split*>& splits) {
  std::vector<const PartitionedSpectra*> heads, tails;
  for (const Split* s : splits) {
    heads.push_back(s->head.get());
    tails.push_back(s->tail.get());
  }
  return std::make_unique<NonUniformConvolver>(heads, tails, kFadeBlocks);
}

// Runs x through in 480-sample calls; one output signal per response.
std::vector<std::vector<float>> run(NonUniformConvolver& c, const std::vector<float>& x) {
  std::vector<std::vector<float>> y(c.outputCount(), std::vector<float>(x.size()));
  for (std::size_t at = 0; at + kCall <= x.size(); at += kCall) {
    std::vector<BlockOut> out;
    for (int k = 0; k < c.outputCount(); ++k) out.push_back(test::block(&y[k][at]));
    c.process(test::block(&x[at]), out);
  }
  return y;
}

// The window a PartitionedConvolver with the same fade applies.
float fadeInAt(int j) {
  static const PartitionedConvolver reference(100, kBlock, 2 * kBlock, kFadeBlocks);
  return reference.fadeIn(j / kBlock)[j % kBlock];
}

// What the convolver must deliver: the convolution delayed by 96 samples,
// its first 256 samples scaled by the rising half-window.
void expectDelayedFadedConvolution(const std::vector<float>& y, const std::vector<float>& x,
                                   const std::vector<float>& h, float tolerance) {
  const auto expected = convolve(x, h);
  for (int n = 0; n < kDelay; ++n) ASSERT_EQ(y[n], 0.0f) << n;
  for (std::size_t t = 0; t + kDelay < y.size(); ++t) {
    const float w = t < 2 * kBlock ? fadeInAt(static_cast<int>(t)) : 1.0f;
    ASSERT_NEAR(y[kDelay + t], w * expected[t], tolerance) << t;
  }
}

struct LayoutCase {
  int tail_block;  // L
  int taps;
};

class NonUniformLayout : public ::testing::TestWithParam<LayoutCase> {};

// Long enough for every tap to meet every phase of the tail schedule and
// every call pattern (3, 4, 4, 4 blocks) many times over.
TEST_P(NonUniformLayout, EqualsTheDirectConvolutionDelayedAndFadedIn) {
  const auto [tail_block, taps] = GetParam();
  const auto h = noise(taps, 21);
  const auto x = noise(kCall * 60, 22);
  const Split split(h, tail_block);
  auto c = make({&split});
  const auto y = run(*c, x);
  expectDelayedFadedConvolution(y[0], x, h, 2e-4f);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NonUniformLayout,
                         ::testing::Values(LayoutCase{512, 8192},   // the room response's layout
                                           LayoutCase{512, 7000},   // a partly filled last tail partition
                                           LayoutCase{256, 3000},   // R = 2
                                           LayoutCase{1024, 8192},  // R = 8
                                           LayoutCase{512, 700}));  // no tail at all

// A single tap at each side of the head/tail cut and of the tail's
// partitions: the input comes out delayed by 96 + tap samples, at full scale
// once past the fade.
TEST(NonUniformConvolver, SingleTapsAroundEveryCutComeOutOnTime) {
  const auto x = noise(kCall * 30, 23);
  for (int tap : {0, 255, 256, 767, 768, 769, 1279, 1280, 1281, 4000, 8191}) {
    std::vector<float> h(8192, 0.0f);
    h[tap] = 1.0f;
    const Split split(h, 512);
    auto c = make({&split});
    const auto y = run(*c, x);
    for (int n = 0; n < kDelay + tap; ++n) ASSERT_NEAR(y[0][n], 0.0f, 1e-6f) << "tap " << tap << " n " << n;
    for (std::size_t t = tap; t + kDelay < y[0].size(); ++t) {
      const float w = t < 2 * kBlock ? fadeInAt(static_cast<int>(t)) : 1.0f;
      ASSERT_NEAR(y[0][kDelay + t], w * x[t - tap], 1e-6f) << "tap " << tap << " t " << t;
    }
  }
}

// Two responses on one input: each output is the one a convolver of that
// response alone gives, the same sample for sample.
TEST(NonUniformConvolver, TwoOutputsEqualTwoSeparateConvolvers) {
  // Tails of one length share each pass over the input spectra; tails of
  // different lengths (15 and 5 partitions) run one by one.
  for (int right_length : {8192, 3000}) {
    const auto left = noise(8192, 24), right = noise(right_length, 25);
    const auto x = noise(kCall * 40, 26);
    const Split l(left, 512), r(right, 512);
    auto both = make({&l, &r});
    auto only_left = make({&l});
    auto only_right = make({&r});
    const auto y = run(*both, x);
    EXPECT_EQ(y[0], run(*only_left, x)[0]) << right_length;
    EXPECT_EQ(y[1], run(*only_right, x)[0]) << right_length;
    EXPECT_NE(y[0], y[1]);
  }
}

// Against the uniform convolver it replaces, on a response like the room's:
// the difference stays far below the signal.
TEST(NonUniformConvolver, MatchesTheUniformConvolverWithinRounding) {
  auto h = noise(8192, 27);
  for (int i = 0; i < 8192; ++i) h[i] *= 0.05f * std::exp(-i / 2000.0f);
  const auto x = noise(kCall * 50, 28);
  const Split split(h, 512);
  auto c = make({&split});
  const PartitionedSpectra whole(h.data(), 8192, 16384, kBlock, 2 * kBlock);
  PartitionedConvolver uniform(&whole, kFadeBlocks);
  const auto y = run(*c, x)[0];
  std::vector<float> u(x.size());
  for (std::size_t at = 0; at + kCall <= x.size(); at += kCall) {
    uniform.process(test::block(&x[at]), test::block(&u[at]));
  }
  float peak = 0.0f, worst = 0.0f;
  for (std::size_t n = 0; n < y.size(); ++n) {
    peak = std::max(peak, std::fabs(u[n]));
    worst = std::max(worst, std::fabs(y[n] - u[n]));
  }
  EXPECT_GT(peak, 0.1f);
  EXPECT_LT(20.0f * std::log10(worst / peak), -100.0f);
}

TEST(NonUniformConvolver, CallsKeepTheConstantDelayInTheStages) {
  const Split split(noise(8192, 29), 512);
  auto c = make({&split});
  std::vector<float> in(kCall, 0.0f), out(kCall);
  const BlockOut outputs[] = {test::block(out.data())};
  const int input_fills[] = {96, 64, 32, 0, 96, 64, 32, 0};
  for (int call = 0; call < 8; ++call) {
    c->process(test::block(in.data()), outputs);
    EXPECT_EQ(c->inputFill(), input_fills[call]);
    EXPECT_EQ(c->inputFill() + c->outputFill(), kDelay);
  }
}

TEST(NonUniformConvolver, ProcessAllocatesNothing) {
  const Split l(noise(8192, 30), 512), r(noise(8192, 31), 512);
  auto c = make({&l, &r});
  const auto x = noise(kCall, 32);
  std::vector<float> a(kCall), b(kCall);
  const BlockOut outputs[] = {test::block(a.data()), test::block(b.data())};
  test::AllocationCounter counter;
  for (int call = 0; call < 20; ++call) c->process(test::block(x.data()), outputs);
  EXPECT_EQ(counter.allocations(), 0u);
}

TEST(NonUniformConvolver, AWrongNumberOfOutputsDoesNothing) {
  const Split l(noise(8192, 33), 512), r(noise(8192, 34), 512);
  auto c = make({&l, &r});
  const auto x = noise(kCall, 35);
  std::vector<float> a(kCall, 7.0f);
  const BlockOut one[] = {test::block(a.data())};
  const BlockOut three[] = {test::block(a.data()), test::block(a.data()), test::block(a.data())};
  c->process(test::block(x.data()), one);
  c->process(test::block(x.data()), three);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float v) { return v == 7.0f; }));
  EXPECT_EQ(c->inputFill(), 0);
}

// The tail's work lands when its output is due only for a head of exactly
// 2L - 2B taps; anything else is refused rather than mistimed.
TEST(NonUniformConvolver, RefusesLayoutsTheScheduleCannotServe) {
  const auto h = noise(4096, 36);
  const PartitionedSpectra head768(h.data(), 768, 768, kBlock, 2 * kBlock);
  const PartitionedSpectra head896(h.data(), 896, 896, kBlock, 2 * kBlock);
  const PartitionedSpectra tail512(h.data(), 2048, 2048, 512, 1024);
  const PartitionedSpectra tail512_short_fft(h.data(), 2048, 2048, 512, 512);
  const PartitionedSpectra tail1024(h.data(), 2048, 2048, 1024, 2048);
  const PartitionedSpectra* heads[] = {&head768};
  const PartitionedSpectra* late_heads[] = {&head896};
  const PartitionedSpectra* tails[] = {&tail512};
  const PartitionedSpectra* short_fft_tails[] = {&tail512_short_fft};
  const PartitionedSpectra* long_tails[] = {&tail1024};
  EXPECT_NO_THROW(NonUniformConvolver(heads, tails, kFadeBlocks));
  EXPECT_THROW(NonUniformConvolver(late_heads, tails, kFadeBlocks), std::invalid_argument);
  EXPECT_THROW(NonUniformConvolver(heads, short_fft_tails, kFadeBlocks), std::invalid_argument);
  EXPECT_THROW(NonUniformConvolver(heads, long_tails, kFadeBlocks), std::invalid_argument);
  const PartitionedSpectra* two_tails[] = {&tail512, &tail512};
  EXPECT_THROW(NonUniformConvolver(heads, two_tails, kFadeBlocks), std::invalid_argument);
}

}  // namespace
}  // namespace velto
