#include "dsp/SpectrumMultiplier.h"

#include "dsp/RealFft.h"
#include "dsp/SpectrumKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

// RealFft's filter order: groups of 2W floats, W real parts then W imaginary
// parts, DC and Nyquist at 0 and W.
constexpr int w = kSpectrumLanes;

// The products in double precision, as the exact value the kernels round.
std::vector<double> exactProducts(const std::vector<float>& x, const std::vector<float>& h, int count, int n,
                                  const std::vector<float>& acc0) {
  std::vector<double> acc(acc0.begin(), acc0.end());
  for (int p = 0; p < count; ++p) {
    const float* xs = &x[p * n];
    const float* hs = &h[p * n];
    const double dc = acc[0] + double(xs[0]) * hs[0];
    const double nyquist = acc[w] + double(xs[w]) * hs[w];
    for (int group = 0; group < n; group += 2 * w) {
      for (int k = group; k < group + w; ++k) {
        acc[k] += double(xs[k]) * hs[k] - double(xs[k + w]) * hs[k + w];
        acc[k + w] += double(xs[k]) * hs[k + w] + double(xs[k + w]) * hs[k];
      }
    }
    acc[0] = dc;
    acc[w] = nyquist;
  }
  return acc;
}

TEST(SpectrumMultiplier, KernelMatchesTheExactProductsWithinRounding) {
  // Odd and even slot counts exercise both the paired and the single pass.
  for (int count : {1, 2, 3, 64}) {
    for (int n : {256, 1024}) {
      const auto x = noise(std::size_t(count) * n, 1), h = noise(std::size_t(count) * n, 2);
      const auto acc0 = noise(n, 3);
      std::vector<float> acc = acc0;
      SpectrumMultiplier::accumulate(x.data(), h.data(), count, n, acc.data());
      const auto exact = exactProducts(x, h, count, n, acc0);
      for (int k = 0; k < n; ++k) {
        ASSERT_NEAR(acc[k], exact[k], 1e-6 * (2 * count + 1)) << "count=" << count << " n=" << n << " k=" << k;
      }
    }
  }
}

TEST(SpectrumMultiplier, DcAndNyquistStayPlainRealProducts) {
  constexpr int n = 256;
  std::vector<float> x(2 * n, 0.0f), h(2 * n, 0.0f), acc(n, 0.0f);
  x[0] = 2.0f, h[0] = 3.0f, x[w] = 5.0f, h[w] = 7.0f;          // slot 0
  x[n] = 1.0f, h[n] = 1.0f, x[n + w] = -1.0f, h[n + w] = 2.0f;  // slot 1
  SpectrumMultiplier::accumulate(x.data(), h.data(), 2, n, acc.data());
  EXPECT_EQ(acc[0], 7.0f);   // 2*3 + 1*1
  EXPECT_EQ(acc[w], 33.0f);  // 5*7 - 1*2
  for (int k = 1; k < n; ++k) {
    if (k != w) {
      EXPECT_EQ(acc[k], 0.0f) << k;
    }
  }
}

TEST(SpectrumMultiplier, ComplexBinIsTheComplexProduct) {
  constexpr int n = 256;
  std::vector<float> x(n, 0.0f), h(n, 0.0f), acc(n, 0.0f);
  // (1 + 2i)(3 - 4i) = 11 + 2i in lane 1 of the third group (lane 0 where
  // groups are one bin wide), on top of 1 + 1i already there.
  const int lane = w > 1 ? 1 : 0;
  const int re = 2 * (2 * w) + lane, im = re + w;
  x[re] = 1.0f, x[im] = 2.0f, h[re] = 3.0f, h[im] = -4.0f;
  acc[re] = 1.0f, acc[im] = 1.0f;
  SpectrumMultiplier::accumulate(x.data(), h.data(), 1, n, acc.data());
  EXPECT_EQ(acc[re], 12.0f);
  EXPECT_EQ(acc[im], 3.0f);
}

// Every kernel rounds each product and sum on its own, as the scalar loop
// does, so that every build gives the same bits.
TEST(SpectrumMultiplier, EveryKernelThisCpuRunsAgreesWithTheScalarLoop) {
  ASSERT_FALSE(SpectrumMultiplier::available().empty());
  EXPECT_EQ(&SpectrumMultiplier::kernel(), SpectrumMultiplier::available()[0]);
#if (defined(__aarch64__) || defined(__arm__)) && !defined(PFFFT_SIMD_DISABLE)
  EXPECT_STREQ(SpectrumMultiplier::kernelName(), "neon");  // every AArch64 CPU, and 32-bit ARM builds for NEON
#endif
  for (const SpectrumKernel* k : SpectrumMultiplier::available()) {
    for (int count : {1, 2, 5}) {
      for (int n : {256, 1024}) {
        const auto x = noise(std::size_t(count) * n, 4), h = noise(std::size_t(count) * n, 5);
        const auto acc0 = noise(n, 6);
        std::vector<float> a = acc0, b = acc0;
        k->accumulate(x.data(), h.data(), count, n, a.data());
        SpectrumMultiplier::accumulateScalar(x.data(), h.data(), count, n, b.data());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(float)), 0) << k->name << " count=" << count;
        EXPECT_EQ(a[0], b[0]) << k->name;  // DC and Nyquist are plain real products in every kernel
        EXPECT_EQ(a[w], b[w]) << k->name;
      }
    }
  }
}

TEST(SpectrumMultiplier, EveryBatchKernelEqualsItsBlockByBlockProducts) {
  // A ring of 11 slots, 1 to 4 blocks whose partitions wrap round it, more
  // partitions than one group of eight: per block the same sums, in the same
  // order, as the kernel's single-block products and as the scalar loop.
  constexpr int n = 256, ring = 11, partitions = 10;
  const auto x = noise(std::size_t(ring) * n, 8), h = noise(std::size_t(partitions) * n, 9);
  for (const SpectrumKernel* k : SpectrumMultiplier::available()) {
    for (int blocks = 1; blocks <= SpectrumMultiplier::kMaxBatch; ++blocks) {
      std::vector<std::vector<float>> batch(blocks), single(blocks), scalar(blocks);
      std::vector<float*> acc(blocks), scalar_acc(blocks);
      std::vector<int32_t> first(blocks);
      for (int j = 0; j < blocks; ++j) {
        first[j] = (7 + 3 * j) % ring;
        batch[j] = single[j] = scalar[j] = noise(n, 10 + j);
        acc[j] = batch[j].data();
        scalar_acc[j] = scalar[j].data();
        for (int i = 0; i < partitions; ++i) {
          k->accumulate(&x[std::size_t((first[j] + i) % ring) * n], &h[std::size_t(i) * n], 1, n, single[j].data());
        }
      }
      k->accumulateBatch(x.data(), ring, first.data(), blocks, h.data(), partitions, n, acc.data());
      SpectrumMultiplier::accumulateBatchScalar(x.data(), ring, first.data(), blocks, h.data(), partitions, n,
                                                scalar_acc.data());
      for (int j = 0; j < blocks; ++j) {
        EXPECT_EQ(batch[j], single[j]) << k->name << " blocks=" << blocks << " block " << j;
        EXPECT_EQ(batch[j], scalar[j]) << k->name << " blocks=" << blocks;
      }
    }
  }
}

TEST(SpectrumMultiplier, EveryPairKernelEqualsItsTwoSingleFilterProducts) {
  // Odd and even slot counts (the kernels take partitions two at a time):
  // each filter's sums are exactly the kernel's own single-filter products
  // and the scalar loop's.
  for (const SpectrumKernel* k : SpectrumMultiplier::available()) {
    for (int count : {1, 2, 7}) {
      for (int n : {256, 1024}) {
        const auto x = noise(std::size_t(count) * n, 21);
        const auto h0 = noise(std::size_t(count) * n, 22), h1 = noise(std::size_t(count) * n, 23);
        std::vector<float> pair0 = noise(n, 24), pair1 = noise(n, 25);
        std::vector<float> single0 = pair0, single1 = pair1, scalar0 = pair0, scalar1 = pair1;
        k->accumulatePair(x.data(), h0.data(), h1.data(), count, n, pair0.data(), pair1.data());
        k->accumulate(x.data(), h0.data(), count, n, single0.data());
        k->accumulate(x.data(), h1.data(), count, n, single1.data());
        SpectrumMultiplier::accumulatePairScalar(x.data(), h0.data(), h1.data(), count, n, scalar0.data(),
                                                 scalar1.data());
        EXPECT_EQ(pair0, single0) << k->name << " count=" << count << " n=" << n;
        EXPECT_EQ(pair1, single1) << k->name << " count=" << count << " n=" << n;
        EXPECT_EQ(pair0, scalar0) << k->name << " count=" << count;
        EXPECT_EQ(pair1, scalar1) << k->name << " count=" << count;
      }
    }
  }
}

// A tool that compares kernels puts each in use by name; an unknown name
// changes nothing.
TEST(SpectrumMultiplier, SelectPutsTheNamedKernelInUse) {
  const std::string best = SpectrumMultiplier::kernelName();
  EXPECT_FALSE(SpectrumMultiplier::select("no such kernel"));
  EXPECT_EQ(SpectrumMultiplier::kernelName(), best);
  for (const SpectrumKernel* k : SpectrumMultiplier::available()) {
    ASSERT_TRUE(SpectrumMultiplier::select(k->name));
    EXPECT_EQ(&SpectrumMultiplier::kernel(), k);
    EXPECT_EQ(SpectrumMultiplier::available()[0], k);
  }
  EXPECT_TRUE(SpectrumMultiplier::select(best));
  EXPECT_EQ(SpectrumMultiplier::kernelName(), best);
}

TEST(SpectrumMultiplier, ZeroSlotCountLeavesTheAccumulator) {
  std::vector<float> acc = noise(256, 7), before = acc;
  SpectrumMultiplier::accumulate(nullptr, nullptr, 0, 256, acc.data());
  EXPECT_EQ(acc, before);
}

}  // namespace
}  // namespace velto
