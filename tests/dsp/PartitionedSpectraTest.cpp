/*
 * Checks precomputed response spectra by themselves and as the source for an FftEngine or a
 * PartitionedConvolver. Engines and convolvers built from a set are run beside ones that load the
 * same taps through setResponse, and the outputs are compared block by block or call by call.
 * Further tests replace the response of an engine built from a set, and let two convolvers use one
 * set while hearing different streams.
 */
#include "dsp/PartitionedSpectra.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/FftEngine.h"
#include "dsp/PartitionedConvolver.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

constexpr int kCall = 480;

TEST(PartitionedSpectra, KeepsPartitionsUpToTheLastNonZeroTap) {
  // The used count is last_nonzero / 128 + 1: tap 127 still lies in the first partition, tap 128
  // opens the second, and -1 stands for a response of zeros only, which uses none.
  struct Case { int length; int last_nonzero; int used; };
  const Case cases[] = {{8192, 8191, 64}, {8192, 128, 2}, {8192, 127, 1}, {100, 99, 1}, {300, -1, 0}};
  for (const Case& c : cases) {
    std::vector<float> taps(c.length, 0.0f);
    if (c.last_nonzero >= 0) taps[c.last_nonzero] = 0.5f;
    const PartitionedSpectra s(taps.data(), c.length, 16384, 128, 256);
    // Capacity follows from 16384 / 128 and does not depend on the length given.
    EXPECT_EQ(s.partitions(), 128) << c.length;
    EXPECT_EQ(s.usedPartitions(), c.used) << c.length << " " << c.last_nonzero;
  }
}

TEST(PartitionedSpectra, EngineFromTheSetMatchesAnEngineWithTheResponseLoaded) {
  // A long response with zero partitions at the end: both engines skip them
  // and must agree bit for bit.
  const auto h = noise(8192, 31);
  const PartitionedSpectra spectra(h.data(), 8192, 16384, 128, 256);
  FftEngine from_set(spectra);
  FftEngine loaded(16384, 128, 256);
  loaded.setResponse(h.data(), 8192);
  // 300 blocks run well past both the 64 filled partitions and the capacity of 128, so old input
  // has to drop out correctly too.
  const auto x = noise(128 * 300, 32);
  std::vector<float> a(128), b(128);
  for (std::size_t at = 0; at < x.size(); at += 128) {
    from_set.process(test::samples(&x[at], 128), test::samples(a.data(), 128));
    loaded.process(test::samples(&x[at], 128), test::samples(b.data(), 128));
    for (int j = 0; j < 128; ++j) ASSERT_EQ(a[j], b[j]) << at + j;
  }
}

// The set has room for a single partition. The engine itself adds no delay or fade, so the very
// first block must already be the input times 0.25, with no trace of the original unit tap.
TEST(PartitionedSpectra, EngineFromTheSetTakesANewResponse) {
  std::vector<float> unit(128, 0.0f);
  unit[0] = 1.0f;
  const PartitionedSpectra spectra(unit.data(), 128, 128, 128, 256);
  FftEngine engine(spectra);
  std::vector<float> scaled(128, 0.0f);
  scaled[0] = 0.25f;
  engine.setResponse(scaled.data(), 128);
  const auto x = noise(128, 33);
  std::vector<float> y(128);
  engine.process(test::samples(x.data(), 128), test::samples(y.data(), 128));
  for (int j = 0; j < 128; ++j) ASSERT_NEAR(y[j], 0.25f * x[j], 1e-6f) << j;
}

TEST(PartitionedSpectra, SharedConvolverMatchesOneWhoseResponseIsSetAfterConstruction) {
  // The fade from silence over the first two blocks included.
  const auto h = noise(8192, 34);
  const PartitionedSpectra spectra(h.data(), 8192, 16384, 128, 256);
  PartitionedConvolver shared(&spectra, 4);
  PartitionedConvolver loaded(16384, 128, 256, 4);
  loaded.setResponse(h.data(), 8192);
  const auto x = noise(kCall * 40, 35);
  std::vector<float> a(kCall), b(kCall);
  for (std::size_t at = 0; at < x.size(); at += kCall) {
    shared.process(test::block(&x[at]), test::block(a.data()));
    loaded.process(test::block(&x[at]), test::block(b.data()));
    for (int j = 0; j < kCall; ++j) ASSERT_NEAR(a[j], b[j], 1e-5f) << at + j;
    // Equal fills mean that both filter their blocks in the same calls, whichever way the response
    // arrived.
    EXPECT_EQ(shared.inputFill(), loaded.inputFill());
  }
}

// The set holds the response only; staged samples and input history must belong to each convolver.
// If they were shared, the silent stream would disturb the first output or pick up sound from it.
TEST(PartitionedSpectra, TwoConvolversShareOneSetIndependently) {
  const auto h = noise(1000, 36);
  const PartitionedSpectra spectra(h.data(), 1000, 1024, 128, 256);
  PartitionedConvolver first(&spectra, 4), second(&spectra, 4);
  const auto x = noise(kCall * 6, 37);
  std::vector<float> a(x.size()), b(x.size()), silence(kCall, 0.0f), scratch(kCall);
  for (std::size_t at = 0; at < x.size(); at += kCall) {
    first.process(test::block(&x[at]), test::block(&a[at]));
    second.process(test::block(silence.data()), test::block(scratch.data()));  // a different stream between the calls
  }
  PartitionedConvolver alone(&spectra, 4);
  for (std::size_t at = 0; at < x.size(); at += kCall) alone.process(test::block(&x[at]), test::block(&b[at]));
  // Bit for bit the output of a convolver that has the set to itself.
  EXPECT_EQ(a, b);
  // scratch is overwritten on each pass, so this looks at the last call, when the first convolver
  // has already taken in the whole of x.
  for (float v : scratch) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace velto
