#include "dsp/FftEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "dsp/AlignedBuffer.h"
#include "dsp/RealFft.h"
#include "support/Blocks.h"
#include "support/Signals.h"
#include "pffft.h"

namespace velto {
namespace {

using test::noise;
using test::convolve;

// Runs signal through the engine block by block and returns the output.
std::vector<float> run(FftEngine& engine, const std::vector<float>& signal) {
  const int32_t b = engine.blockSize();
  std::vector<float> out(signal.size());
  for (std::size_t at = 0; at + b <= signal.size(); at += b) {
    engine.process(test::samples(&signal[at], b), test::samples(&out[at], b));
  }
  return out;
}

TEST(RealFft, PackedLayoutHoldsDcNyquistThenBins) {
  constexpr int n = 256;
  AlignedBuffer x(n);
  for (int i = 0; i < n; ++i) x[i] = 1.0f + std::cos(2 * M_PI * 3 * i / n) + ((i % 2) ? -0.5f : 0.5f);
  RealFft fft(n);
  fft.forward(x.data(), x.data());
  EXPECT_NEAR(x[0], n, 1e-3);          // DC
  EXPECT_NEAR(x[1], 0.5f * n, 1e-3);   // Nyquist
  EXPECT_NEAR(x[6], 0.5f * n, 1e-3);   // bin 3, real
  EXPECT_NEAR(x[7], 0.0f, 1e-3);       // bin 3, imaginary
  fft.backward(x.data(), x.data());    // unscaled: N * x
  EXPECT_NEAR(x[0] / n, 2.5f, 1e-5);
}

TEST(RealFft, FilterOrderHoldsThePackedBinsPermutedAndInvertsTheSameWay) {
  // The same complex bins, bit for bit, as real/imaginary groups of W; DC
  // and Nyquist at 0 and W; and back to N times the signal.
  constexpr int n = 256, w = kSpectrumLanes;
  EXPECT_EQ(pffft_simd_size(), kLibraryLanes);
  const auto signal = noise(n, 12);
  AlignedBuffer packed(n), filter(n), back(n);
  std::copy_n(signal.begin(), n, packed.data());
  std::copy_n(signal.begin(), n, filter.data());
  RealFft fft(n);
  fft.forward(packed.data(), packed.data());
  fft.forwardForFilter(filter.data(), filter.data());
  EXPECT_EQ(filter[0], packed[0]);
  EXPECT_EQ(filter[w], packed[1]);
  std::vector<std::pair<float, float>> from_packed, from_filter;
  for (int k = 2; k < n; k += 2) from_packed.emplace_back(packed[k], packed[k + 1]);
  for (int group = 0; group < n; group += 2 * w) {
    for (int k = group; k < group + w; ++k) {
      if (k != 0) from_filter.emplace_back(filter[k], filter[k + w]);
    }
  }
  std::sort(from_packed.begin(), from_packed.end());
  std::sort(from_filter.begin(), from_filter.end());
  EXPECT_EQ(from_filter, from_packed);
  fft.backwardForFilter(filter.data(), back.data());  // (filter is consumed)
  for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], n * signal[i], 1e-3f) << i;
}

TEST(FftEngine, PartitionCountDropsTheRemainder) {
  EXPECT_EQ(FftEngine(100, 128, 256).partitions(), 1);
  EXPECT_EQ(FftEngine(1000, 480, 1024).partitions(), 2);
  EXPECT_EQ(FftEngine(16384, 128, 256).partitions(), 128);
}

TEST(FftEngine, IsSilentBeforeAnyResponse) {
  FftEngine engine(256, 128, 256);
  const auto out = run(engine, noise(1024, 1));
  for (float y : out) EXPECT_EQ(y, 0.0f);
}

TEST(FftEngine, ImpulseAtTapDDelaysAcrossPartitions) {
  for (int d : {0, 5, 127, 128, 130, 383}) {
    FftEngine engine(512, 128, 256);
    std::vector<float> h(d + 1, 0.0f);
    h[d] = 1.0f;
    engine.setResponse(h.data(), d + 1);
    const auto x = noise(128 * 12, 2);
    const auto y = run(engine, x);
    for (std::size_t j = 0; j < y.size(); ++j) {
      const float expected = j >= static_cast<std::size_t>(d) ? x[j - d] : 0.0f;
      ASSERT_NEAR(y[j], expected, 1e-5) << "d=" << d << " j=" << j;
    }
  }
}

TEST(FftEngine, InPlaceMatchesSeparateArrays) {
  FftEngine a(256, 128, 256), b(256, 128, 256);
  const auto h = noise(200, 3);
  a.setResponse(h.data(), 200);
  b.setResponse(h.data(), 200);
  auto x = noise(128 * 6, 4);
  const auto separate = run(a, x);
  for (std::size_t at = 0; at < x.size(); at += 128) b.process(test::samples(&x[at], 128), test::samples(&x[at], 128));
  for (std::size_t j = 0; j < x.size(); ++j) ASSERT_EQ(x[j], separate[j]);
}

TEST(FftEngine, LongResponseMatchesDirectConvolution) {
  FftEngine engine(16384, 128, 256);
  const auto h = noise(8192, 5);
  engine.setResponse(h.data(), 8192);
  const auto x = noise(128 * 80, 6);
  const auto y = run(engine, x);
  const auto ref = convolve(x, h);
  double err = 0, sig = 0;
  for (std::size_t j = 0; j < y.size(); ++j) {
    err = std::max(err, std::fabs(double(y[j]) - ref[j]));
    sig = std::max(sig, std::fabs(double(ref[j])));
  }
  EXPECT_LT(err / sig, 1e-5);
}

// Block-wise model of uniformly partitioned overlap-add: block j's full
// 2B-sample result sums partition i of the response in force at block j over
// input block j-i; the output is its first half plus the previous result's second.
std::vector<float> partitionedModel(const std::vector<float>& x, const std::vector<std::vector<float>>& h_per_block,
                                    int b, int p) {
  const std::size_t blocks = x.size() / b;
  std::vector<float> y(x.size());
  std::vector<double> previous(2 * b, 0.0);
  for (std::size_t j = 0; j < blocks; ++j) {
    std::vector<double> r(2 * b, 0.0);
    for (int i = 0; i < p && static_cast<std::size_t>(i) <= j; ++i) {
      for (int n = 0; n < b; ++n)
        for (int k = 0; k < b; ++k) r[n + k] += double(h_per_block[j][i * b + k]) * x[(j - i) * b + n];
    }
    for (int n = 0; n < b; ++n) y[j * b + n] = static_cast<float>(r[n] + previous[b + n]);
    previous = r;
  }
  return y;
}

TEST(FftEngine, ResponseChangeKeepsHistoryAndTail) {
  FftEngine engine(256, 128, 256);
  const auto h1 = noise(256, 7), h2 = noise(256, 8);
  const auto x = noise(128 * 8, 9);
  std::vector<float> y(x.size());
  std::vector<std::vector<float>> in_force;
  engine.setResponse(h1.data(), 256);
  for (int k = 0; k < 8; ++k) {
    if (k == 4) engine.setResponse(h2.data(), 256);
    in_force.push_back(k < 4 ? h1 : h2);
    engine.process(test::samples(&x[k * 128], 128), test::samples(&y[k * 128], 128));
  }
  const auto ref = partitionedModel(x, in_force, 128, 2);
  for (std::size_t j = 0; j < y.size(); ++j) ASSERT_NEAR(y[j], ref[j], 1e-4) << j;
}

TEST(FftEngine, TailHandOverCopiesBMinusOneValues) {
  FftEngine a(128, 128, 256), b(128, 128, 256);
  std::vector<float> h(128, 0.0f);
  h[127] = 1.0f;
  a.setResponse(h.data(), 128);
  b.setResponse(h.data(), 128);
  std::vector<float> ones(128, 1.0f), twos(128, 2.0f), out(128);
  a.process(test::samples(ones.data(), 128), test::samples(out.data(), 128));  // a's overlap: 1.0 in 0..126
  b.process(test::samples(twos.data(), 128), test::samples(out.data(), 128));  // b's overlap: 2.0 in 0..126
  std::vector<float> tail(127);
  a.getTail(tail.data(), 126);              // wrong length: nothing copied
  EXPECT_EQ(tail[0], 0.0f);
  a.getTail(tail.data(), 127);
  b.setTail(tail.data(), 127);
  std::vector<float> zeros(128, 0.0f);
  b.process(test::samples(zeros.data(), 128), test::samples(out.data(), 128));
  for (int j = 0; j < 127; ++j) EXPECT_NEAR(out[j], 1.0f, 1e-6) << j;
  EXPECT_NEAR(out[127], 0.0f, 1e-6);  // overlap_[B-1] untouched (it was 0 in both)
}

TEST(FftEngine, PartitionsSkippedAsZeroStillKeepTheirHistory) {
  // While only partition 0 is in use the older input must still be kept:
  // a later response reaching into partition 2 hears it at once.
  FftEngine engine(512, 128, 256);
  const float unit = 1.0f;
  engine.setResponse(&unit, 1);
  const auto x = noise(128 * 8, 10);
  std::vector<float> y(x.size());
  for (int k = 0; k < 4; ++k) engine.process(test::samples(&x[k * 128], 128), test::samples(&y[k * 128], 128));
  std::vector<float> h(301, 0.0f);
  h[300] = 1.0f;  // replaces the unit tap at 0, which this longer load overwrites
  engine.setResponse(h.data(), 301);
  for (int k = 4; k < 8; ++k) engine.process(test::samples(&x[k * 128], 128), test::samples(&y[k * 128], 128));
  // Tap 300 is offset 44 of partition 2, applied to the input of two blocks
  // ago: from sample 44 of the block after the change, the output is x
  // delayed by 300. (The 44 samples before it were the previous block's
  // overlap, made while the old response was in force.)
  for (int j = 4 * 128; j < 4 * 128 + 44; ++j) ASSERT_NEAR(y[j], 0.0f, 1e-5) << j;
  for (int j = 4 * 128 + 44; j < 8 * 128; ++j) ASSERT_NEAR(y[j], x[j - 300], 1e-5) << j;
}

// blocks 128-sample blocks of x, each zero-padded to 256 and transformed as
// a filter's input spectrum, one after another in spectra.
void transformBlocks(const RealFft& fft, const float* x, int blocks, float* spectra) {
  for (int k = 0; k < blocks; ++k) {
    float* slot = spectra + k * 256;
    std::copy_n(x + k * 128, 128, slot);
    std::fill_n(slot + 128, 128, 0.0f);
    fft.forwardForFilter(slot, slot);
  }
}

TEST(FftEngine, TransformedBatchEqualsBlockByBlockExactly) {
  // Batches of 1 to 4 blocks handed in as their spectra, in the 3-4-4-4
  // rhythm of 480-sample calls and across the ring's wrap, against the same
  // engine fed one block of samples per call.
  FftEngine batched(16384, 128, 256), single(16384, 128, 256);
  const auto h = noise(8192, 50);
  for (FftEngine* e : {&batched, &single}) e->setResponse(h.data(), 8192);
  const auto x = noise(128 * 400, 51);
  std::vector<float> a(x.size()), b(x.size());
  RealFft fft(256);
  AlignedBuffer spectra(4 * 256);
  const int rhythm[] = {3, 4, 4, 4, 2, 1};
  std::size_t at = 0;
  for (int call = 0; at + 4 * 128 <= x.size(); ++call) {
    const int blocks = rhythm[call % 6];
    transformBlocks(fft, &x[at], blocks, spectra.data());
    batched.processTransformed(test::samples(spectra.data(), blocks * 256), test::samples(&a[at], blocks * 128));
    for (int k = 0; k < blocks; ++k) {
      single.process(test::samples(&x[at + k * 128], 128), test::samples(&b[at + k * 128], 128));
    }
    at += blocks * 128;
  }
  for (std::size_t j = 0; j < at; ++j) ASSERT_EQ(a[j], b[j]) << j;
}

TEST(FftEngine, EngineReadingALeadersDelayLineEqualsItsOwn) {
  // Two responses on one stream, as a stereo room's heads run: the second
  // engine reads the first's delay line, in 1 to 4 blocks per call and
  // across the ring's wrap, and must match an engine keeping its own. Short
  // and long responses (one partition keeps no delay line at all).
  for (const int length : {100, 768, 8192}) {
    FftEngine leader(length, 128, 256), follower(length, 128, 256), own(length, 128, 256);
    const auto h1 = noise(length, 60), h2 = noise(length, 61);
    leader.setResponse(h1.data(), length);
    follower.setResponse(h2.data(), length);
    own.setResponse(h2.data(), length);
    const auto x = noise(128 * 200, 62);
    std::vector<float> lead(x.size()), a(x.size()), b(x.size());
    RealFft fft(256);
    AlignedBuffer spectra(4 * 256);
    const int rhythm[] = {3, 4, 4, 4, 1, 2};
    std::size_t at = 0;
    for (int call = 0; at + 4 * 128 <= x.size(); ++call) {
      const int blocks = rhythm[call % 6];
      transformBlocks(fft, &x[at], blocks, spectra.data());
      const auto in = test::samples(spectra.data(), blocks * 256);
      leader.processTransformed(in, test::samples(&lead[at], blocks * 128));
      follower.processTransformedAfter(leader, in, test::samples(&a[at], blocks * 128));
      own.processTransformed(in, test::samples(&b[at], blocks * 128));
      at += blocks * 128;
    }
    for (std::size_t j = 0; j < at; ++j) ASSERT_EQ(a[j], b[j]) << length << " taps, sample " << j;
  }
}

}  // namespace
}  // namespace velto
