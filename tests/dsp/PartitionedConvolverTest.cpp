/*
 * Checks the streaming convolver against direct convolution, its own fade windows and separate
 * instances of itself. Most tests push seeded noise through in 480-sample calls and compare the
 * output, shifted by a constant 96 samples, with a reference signal. A response change is modelled
 * as two filtered signals weighted by the falling and rising halves of a 512-point window, so
 * setResponse must be called at a known point in the stream for the expected fade to line up. The
 * last two tests require processPair to give the same bits as single calls.
 */
#include "dsp/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;
using test::convolve;

// Not a multiple of the 128-sample block, so calls and blocks meet again only after 1920 samples,
// which is 4 calls or 15 blocks.
constexpr int kCall = 480;

// Feeds whole calls only; a remainder shorter than kCall would leave zeros at the end of y, so the
// tests size x as a multiple of kCall.
std::vector<float> run(PartitionedConvolver& c, const std::vector<float>& x) {
  std::vector<float> y(x.size());
  for (std::size_t at = 0; at + kCall <= x.size(); at += kCall) c.process(test::block(&x[at]), test::block(&y[at]));
  return y;
}

// Input before `change` filtered with `before`, from `change` on with
// `after`: what an engine hears when its response is swapped at that sample
// while it keeps the earlier response's overlap tail.
std::vector<float> convolveSwapped(const std::vector<float>& x, int change, const std::vector<float>& before,
                                   const std::vector<float>& after) {
  // Both parts keep their samples at their original positions and the full length of x, so by
  // linearity the two convolutions can be added index by index. The sum past `change` still holds
  // the ringing of the samples before it.
  std::vector<float> head(x.begin(), x.begin() + change), tail(x.size(), 0.0f);
  head.resize(x.size(), 0.0f);
  std::copy(x.begin() + change, x.end(), tail.begin() + change);
  const auto a = convolve(head, before), b = convolve(tail, after);
  std::vector<float> y(x.size());
  for (std::size_t n = 0; n < y.size(); ++n) y[n] = a[n] + b[n];
  return y;
}

// The full window, reassembled from the fade blocks: w[j] for j < 256 rises.
float fadeInAt(const PartitionedConvolver& c, int j) { return c.fadeIn(j / 128)[j % 128]; }
// The falling half, indexed from its own start: j = 200 is sample 72 of fade block 1.
float fadeOutAt(const PartitionedConvolver& c, int j) { return c.fadeOut(j / 128)[j % 128]; }

TEST(PartitionedConvolver, WindowIsTheHannHalvesBuiltWithTruncatedPi) {
  PartitionedConvolver c(100, 128, 256, 4);
  // w[i] = 0.5 cos((2i + 1 - 512) * 3.1415926 / 511) + 0.5
  EXPECT_NEAR(c.fadeIn(0)[0], 7e-16, 1e-16);
  // The two middle points, i = 255 and i = 256, have the angles -3.1415926 / 511 and +3.1415926 /
  // 511, so their cosines are equal. With an even number of points none falls on the peak, and
  // both are about 0.9999905 instead of 1.
  EXPECT_EQ(c.fadeIn(1)[127], c.fadeOut(0)[0]);
  EXPECT_LT(c.fadeOut(0)[0], 1.0f);
  EXPECT_GT(c.fadeOut(0)[0], 0.99999f);
  EXPECT_NEAR(c.fadeOut(1)[127], 7e-16, 1e-16);
  // The halves are 256 points apart in a window whose period is 511, so they are not exact
  // complements. The sum strays from 1 by at most about sin(pi / 1022) = 0.00307, which the
  // tolerance just covers.
  for (int j = 0; j < 256; ++j) EXPECT_NEAR(fadeInAt(c, j) + fadeOutAt(c, j), 1.0f, 0.0031f) << j;
}

// A one-tap response of 1 makes the filtered signal equal to the input, which leaves only the
// delay and the window visible. The first response fades in from silence over 256 samples.
TEST(PartitionedConvolver, UnitImpulseGivesDelayedFadeInThenTheInput) {
  PartitionedConvolver c(100, 128, 256, 4);
  const float unit = 1.0f;
  c.setResponse(&unit, 1);
  const auto x = noise(kCall * 4, 11);
  const auto y = run(c, x);
  for (int j = 0; j < 96; ++j) ASSERT_EQ(y[j], 0.0f);
  for (int j = 0; j < 256; ++j) ASSERT_NEAR(y[96 + j], fadeInAt(c, j) * x[j], 1e-6) << j;
  for (std::size_t j = 256; j + 96 < y.size(); ++j) ASSERT_NEAR(y[96 + j], x[j], 1e-6) << j;
}

// The staged input runs 480 = 3 * 128 + 96, then 96 + 480 = 4 * 128 + 64, 64 + 480 = 4 * 128 + 32
// and 32 + 480 = 4 * 128 + 0, after which the cycle repeats. Input and output stages must add up
// to 96 after each call, or the delay would drift.
TEST(PartitionedConvolver, CallsFilterThreeFourFourFourBlocks) {
  PartitionedConvolver c(100, 128, 256, 4);
  std::vector<float> in(kCall, 0.0f), out(kCall);
  const int input_fills[] = {96, 64, 32, 0, 96, 64, 32, 0};
  for (int call = 0; call < 8; ++call) {
    c.process(test::block(in.data()), test::block(out.data()));
    EXPECT_EQ(c.inputFill(), input_fills[call]);
    EXPECT_EQ(c.inputFill() + c.outputFill(), 96);
  }
}

TEST(PartitionedConvolver, ResponseChangeCrossfadesBetweenBothFilteredSignals) {
  const auto h1 = noise(100, 12), h2 = noise(100, 13);
  const auto x = noise(kCall * 6, 14);
  PartitionedConvolver c(100, 128, 256, 4);
  c.setResponse(h1.data(), 100);
  std::vector<float> y(x.size());
  for (int call = 0; call < 6; ++call) {
    if (call == 3) c.setResponse(h2.data(), 100);
    c.process(test::block(&x[call * kCall]), test::block(&y[call * kCall]));
  }
  // Three calls leave 32 samples staged, so filtering resumes at input
  // 3*480 - 32; both engines carry the old response's tail over the change.
  const int change = 3 * kCall - 32;
  // old_y is the signal as if no change had happened. new_y starts with h1's remaining tail, which
  // lasts 99 samples for 100 taps, on top of h2's output.
  const auto old_y = convolve(x, h1), new_y = convolveSwapped(x, change, h1, h2);
  for (int j = 0; j < 256; ++j) {
    const int n = change + j;
    const float expected = fadeInAt(c, j) * new_y[n] + fadeOutAt(c, j) * old_y[n];
    ASSERT_NEAR(y[n + 96], expected, 2e-5) << j;
  }
  for (int n = change + 256; n + 96 < static_cast<int>(y.size()); ++n) ASSERT_NEAR(y[n + 96], new_y[n], 2e-5) << n;
  // Starting at 400 keeps the comparison clear of the initial 256-sample fade from silence.
  for (int n = 400; n < change; ++n) ASSERT_NEAR(y[n + 96], old_y[n], 2e-5) << n;
}

// With no block filtered between the two calls, h2 is never heard at full scale, yet it is the
// side that fades out. A fade starting from h1 would fail here.
TEST(PartitionedConvolver, TwoChangesWithoutABlockFadeFromTheFirstToTheSecond) {
  const auto h1 = noise(100, 15), h2 = noise(100, 16), h3 = noise(100, 17);
  const auto x = noise(kCall * 4, 18);
  PartitionedConvolver c(100, 128, 256, 4);
  c.setResponse(h1.data(), 100);
  std::vector<float> y(x.size());
  c.process(test::block(&x[0]), test::block(&y[0]));
  c.process(test::block(&x[kCall]), test::block(&y[kCall]));
  c.process(test::block(&x[2 * kCall]), test::block(&y[2 * kCall]));
  c.setResponse(h2.data(), 100);
  c.setResponse(h3.data(), 100);
  c.process(test::block(&x[3 * kCall]), test::block(&y[3 * kCall]));
  // As above, filtering resumes at input 3*480 - 32; h1's tail is carried by both.
  const int change = 3 * kCall - 32;
  // 1408 is a block boundary (11 * 128), and the last call filters 32 + 480 = 512 samples, enough
  // for the whole 256-sample fade to reach y.
  const auto y2 = convolveSwapped(x, change, h1, h2), y3 = convolveSwapped(x, change, h1, h3);
  for (int j = 0; j < 256; ++j) {
    const float expected = fadeInAt(c, j) * y3[change + j] + fadeOutAt(c, j) * y2[change + j];
    ASSERT_NEAR(y[change + j + 96], expected, 2e-5) << j;
  }
}

// Both sides of such a fade carry the same filtered signal, so the output is that signal times
// fadeIn + fadeOut.
TEST(PartitionedConvolver, SameResponseAgainOnlyDipsByTheWindowSum) {
  const auto h = noise(100, 19);
  const auto x = noise(kCall * 4, 20);
  PartitionedConvolver c(100, 128, 256, 4);
  c.setResponse(h.data(), 100);
  std::vector<float> y(x.size());
  for (int call = 0; call < 4; ++call) {
    if (call == 2) c.setResponse(h.data(), 100);
    c.process(test::block(&x[call * kCall]), test::block(&y[call * kCall]));
  }
  const auto ref = convolve(x, h);
  // The first term grows with the signal because the dip is a scale factor; the second covers
  // rounding where ref is near zero.
  for (int n = 400; n + 96 < static_cast<int>(y.size()); ++n)
    ASSERT_NEAR(y[n + 96], ref[n], 0.0031f * std::fabs(ref[n]) + 2e-5) << n;
}

TEST(PartitionedConvolver, ReverbSizedResponseMatchesDirectConvolution) {
  const auto h = noise(8192, 21);
  const auto x = noise(kCall * 24, 22);
  PartitionedConvolver c(16384, 128, 256, 4);
  c.setResponse(h.data(), 8192);
  const auto y = run(c, x);
  const auto ref = convolve(x, h);
  double err = 0, peak = 0;
  // Skips the 256 faded samples. The error is taken relative to the peak, since sums over 8192
  // noise taps grow well beyond the size of the input.
  for (std::size_t n = 256; n + 96 < y.size(); ++n) {
    err = std::max(err, std::fabs(double(y[n + 96]) - ref[n]));
    peak = std::max(peak, std::fabs(double(ref[n])));
  }
  EXPECT_LT(err / peak, 1e-5);
}

TEST(PartitionedConvolver, NullResponseChangesNothing) {
  PartitionedConvolver c(100, 128, 256, 4);
  // The same buffer serves as input and output. Filled with ones, it shows whether process really
  // writes silence or just leaves the output alone.
  std::vector<float> buf(kCall, 1.0f);
  c.setResponse(nullptr, 100);  // ignored: still silent
  c.process(test::block(buf.data()), test::block(buf.data()));
  for (float v : buf) EXPECT_EQ(v, 0.0f);
}

TEST(PartitionedConvolver, PairEqualsTwoSeparateCallsThroughFadesAndChanges) {
  // Two ears with different responses, changed mid-stream (fades on both),
  // against the same two convolvers run one after the other.
  const auto h1 = noise(100, 40), h2 = noise(100, 41), h3 = noise(100, 42), h4 = noise(100, 43);
  // a and b run singly as the reference for c and d, which run as a pair; a matches c and b
  // matches d in every response and change.
  PartitionedConvolver a(100, 128, 256, 4), b(100, 128, 256, 4);
  PartitionedConvolver c(100, 128, 256, 4), d(100, 128, 256, 4);
  a.setResponse(h1.data(), 100), c.setResponse(h1.data(), 100);
  b.setResponse(h2.data(), 100), d.setResponse(h2.data(), 100);
  const auto x = noise(kCall * 8, 44);
  std::vector<float> ya(kCall), yb(kCall), yc(kCall), yd(kCall);
  for (int call = 0; call < 8; ++call) {
    // At this point 32 samples are staged, so the new responses take effect partway through the
    // stream with older input still waiting.
    if (call == 3) {
      a.setResponse(h3.data(), 100), c.setResponse(h3.data(), 100);
      b.setResponse(h4.data(), 100), d.setResponse(h4.data(), 100);
    }
    a.process(test::block(&x[call * kCall]), test::block(ya.data()));
    b.process(test::block(&x[call * kCall]), test::block(yb.data()));
    PartitionedConvolver::processPair(c, d, test::block(&x[call * kCall]), test::block(yc.data()),
                                      test::block(yd.data()));
    // Exact equality, not a tolerance: the paired path may share work but must round just as the
    // single path does.
    ASSERT_EQ(ya, yc) << call;
    ASSERT_EQ(yb, yd) << call;
  }
}

TEST(PartitionedConvolver, PairWithDifferentStagedInputRunsEachOnItsOwn) {
  // b heard other samples before, so its staged input differs from a's: the
  // pair must not hand it a's spectra.
  const auto h = noise(100, 45);
  // a and b share one response, so only their input history can tell their outputs apart.
  PartitionedConvolver a(100, 128, 256, 4), b(100, 128, 256, 4), b_alone(100, 128, 256, 4);
  a.setResponse(h.data(), 100), b.setResponse(h.data(), 100), b_alone.setResponse(h.data(), 100);
  const auto x = noise(kCall * 3, 46), other = noise(kCall, 47);
  std::vector<float> ya(kCall), yb(kCall), y_alone(kCall);
  a.process(test::block(&x[0]), test::block(ya.data()));
  b.process(test::block(other.data()), test::block(yb.data()));
  b_alone.process(test::block(other.data()), test::block(y_alone.data()));
  // Both hold 96 staged samples after the first call, so equal fill counts alone do not show that
  // the contents match. The second pass checks that the difference in history is still respected
  // once the calls have the same input.
  for (int call = 1; call < 3; ++call) {
    PartitionedConvolver::processPair(a, b, test::block(&x[call * kCall]), test::block(ya.data()),
                                      test::block(yb.data()));
    b_alone.process(test::block(&x[call * kCall]), test::block(y_alone.data()));
    ASSERT_EQ(yb, y_alone) << call;
  }
}

}  // namespace
}  // namespace velto
