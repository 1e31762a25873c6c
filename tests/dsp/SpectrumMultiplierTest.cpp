#include "dsp/SpectrumMultiplier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/Signals.h"

namespace velto {
namespace {

using test::noise;

// The products in double precision, as the exact value the kernels round.
std::vector<double> exactProducts(const std::vector<float>& x, const std::vector<float>& h, int count, int n,
                                  const std::vector<float>& acc0) {
  std::vector<double> acc(acc0.begin(), acc0.end());
  for (int p = 0; p < count; ++p) {
    const float* xs = &x[p * n];
    const float* hs = &h[p * n];
    acc[0] += double(xs[0]) * hs[0];
    acc[1] += double(xs[1]) * hs[1];
    for (int k = 2; k < n; k += 2) {
      acc[k] += double(xs[k]) * hs[k] - double(xs[k + 1]) * hs[k + 1];
      acc[k + 1] += double(xs[k]) * hs[k + 1] + double(xs[k + 1]) * hs[k];
    }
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
  x[0] = 2.0f, h[0] = 3.0f, x[1] = 5.0f, h[1] = 7.0f;          // slot 0
  x[n] = 1.0f, h[n] = 1.0f, x[n + 1] = -1.0f, h[n + 1] = 2.0f;  // slot 1
  SpectrumMultiplier::accumulate(x.data(), h.data(), 2, n, acc.data());
  EXPECT_EQ(acc[0], 7.0f);   // 2*3 + 1*1
  EXPECT_EQ(acc[1], 33.0f);  // 5*7 - 1*2
  for (int k = 2; k < n; ++k) EXPECT_EQ(acc[k], 0.0f) << k;
}

TEST(SpectrumMultiplier, ComplexBinIsTheComplexProduct) {
  constexpr int n = 256;
  std::vector<float> x(n, 0.0f), h(n, 0.0f), acc(n, 0.0f);
  // (1 + 2i)(3 - 4i) = 11 + 2i in bin 5, on top of 1 + 1i already there.
  x[10] = 1.0f, x[11] = 2.0f, h[10] = 3.0f, h[11] = -4.0f;
  acc[10] = 1.0f, acc[11] = 1.0f;
  SpectrumMultiplier::accumulate(x.data(), h.data(), 1, n, acc.data());
  EXPECT_EQ(acc[10], 12.0f);
  EXPECT_EQ(acc[11], 3.0f);
}

TEST(SpectrumMultiplier, BaselineKernelEqualsTheScalarLoopBitForBit) {
  constexpr int n = 256, count = 5;
  const auto x = noise(count * n, 4), h = noise(count * n, 5);
  std::vector<float> a = noise(n, 6), b = a;
  SpectrumMultiplier::accumulateBaseline(x.data(), h.data(), count, n, a.data());
  SpectrumMultiplier::accumulateScalar(x.data(), h.data(), count, n, b.data());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(float)), 0);
}

TEST(SpectrumMultiplier, ZeroSlotCountLeavesTheAccumulator) {
  std::vector<float> acc = noise(256, 7), before = acc;
  SpectrumMultiplier::accumulate(nullptr, nullptr, 0, 256, acc.data());
  EXPECT_EQ(acc, before);
}

}  // namespace
}  // namespace velto
