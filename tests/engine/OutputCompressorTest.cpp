#include "engine/OutputCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/Blocks.h"
#include "engine/EngineConstants.h"
#include "support/CorrectlyRounded.h"

namespace velto {
namespace {

// The engine's own: attack 5 ms, release 150 ms, ratio 4, threshold -3 dBFS.
constexpr const CompressorParams& kParams = tuning::kCompressor;

std::vector<float> constant(int n, float v) { return std::vector<float>(n, v); }

TEST(OutputCompressor, SilencePassesAtUnityGain) {
  OutputCompressor c(48000, &kParams);
  auto x = constant(480, 0.0f);
  c.process(test::samples(x.data(), 480), test::samples(x.data(), 480));
  for (float v : x) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(c.gainDb(), 0.0f);
}

TEST(OutputCompressor, BelowThresholdIsUnchanged) {
  OutputCompressor c(48000, &kParams);
  auto x = constant(4800, 0.5f);
  c.process(test::samples(x.data(), 4800), test::samples(x.data(), 4800));
  for (float v : x) ASSERT_EQ(v, 0.5f);
}

TEST(OutputCompressor, FullScaleSettlesTowardMinus2Point25Db) {
  OutputCompressor c(48000, &kParams);
  std::vector<float> x = constant(1, 1.0f);
  c.process(test::samples(x.data(), 1), test::samples(x.data(), 1));
  EXPECT_EQ(c.level(), 1.0f);  // the detector follows the first sample at once
  // After one attack time constant (240 samples) 1 - 1/e of the way is covered.
  auto y = constant(239, 1.0f);
  c.process(test::samples(y.data(), 239), test::samples(y.data(), 239));
  EXPECT_NEAR(c.gainDb(), -2.25f * (1.0f - std::exp(-1.0f)), 0.02f);
  auto z = constant(48000, 1.0f);
  c.process(test::samples(z.data(), 48000), test::samples(z.data(), 48000));
  EXPECT_NEAR(c.gainDb(), -2.25f, 1e-4f);
  EXPECT_NEAR(z.back(), 0.7726f, 1e-3f);  // 10^(-2.25/20)
}

TEST(OutputCompressor, ReleasesWithTheSlowTimeConstant) {
  OutputCompressor c(48000, &kParams);
  auto loud = constant(48000, 1.0f);
  c.process(test::samples(loud.data(), 48000), test::samples(loud.data(), 48000));
  auto quiet = constant(7200, 0.0f);
  c.process(test::samples(quiet.data(), 7200), test::samples(quiet.data(), 7200));
  // After one release time constant the level is at 1/e (below threshold),
  // and the gain has recovered roughly 1 - 1/e of its reduction (it started
  // releasing only once the level dropped under the threshold).
  EXPECT_NEAR(c.level(), std::exp(-1.0f), 1e-3f);
  EXPECT_GT(c.gainDb(), -2.25f * 0.6f);
  EXPECT_LT(c.gainDb(), 0.0f);
}

TEST(OutputCompressor, NoSamplesDoNothing) {
  OutputCompressor c(48000, &kParams);
  float x = 1.0f;
  c.process(test::samples(&x, 0), test::samples(&x, 0));
  EXPECT_EQ(c.level(), 0.0f);
  EXPECT_EQ(x, 1.0f);
}

// The full per-sample formula: the correctly rounded log10 and power of each
// sample (long double, and MPFR where that cannot decide).
struct FullFormula {
  test::Mpfr mpfr;
  float level = 0.0f, gain_db = 0.0f;
  float process(float x) {
    const float release = 1.0f - std::exp(-1.0f / (48000.0f * 0.15f));
    const float attack = 1.0f - std::exp(-1.0f / (48000.0f * 0.005f));
    const float d = std::fabs(x) - level;
    level += d * (d > 0.0f ? 1.0f : release);
    // log10(0) is -inf, which counts as below the threshold.
    const float over = (level > 0.0f ? 20.0f * test::log10Reference(level, mpfr) : -INFINITY) - -3.0f;
    const float target = over < 0.0f ? 0.0f : over * (1.0f / 4.0f - 1.0f);
    const float e = target - gain_db;
    gain_db += e * (e < 0.0f ? attack : release);
    return test::powerOfTenReference(gain_db / 20.0f, mpfr) * x;
  }
};

TEST(OutputCompressor, ShortcutsGiveTheFullFormulasResultBitForBit) {
  // Quiet, just under and over the threshold, loud, then a long release, so
  // that both shortcuts switch on and off many times.
  OutputCompressor c(48000, &kParams);
  FullFormula full;
  const float levels[] = {0.05f, 0.7f, 0.7079f, 0.71f, 1.0f, 2.0f, 0.3f, 0.0f};
  uint32_t seed = 1;
  for (float level : levels) {
    std::vector<float> x(24000);
    for (float& v : x) {
      seed = seed * 1664525u + 1013904223u;
      v = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    std::vector<float> y(x.size());
    c.process(x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(y[i], full.process(x[i])) << "level " << level << " sample " << i;
    }
    EXPECT_EQ(c.level(), full.level);
    EXPECT_EQ(c.gainDb(), full.gain_db);
  }
}

// Blocks as the engine sends them through a loud passage, a quiet stretch
// long enough for the gain to release back to unity (from -2.25 dB to under
// 2e-7 dB takes about 2.5 s), a block that turns loud halfway, and silence:
// single channels and the pair, against the formula sample by sample.
TEST(OutputCompressor, QuietStretchAfterLoudGivesTheFullFormulasResultBitForBit) {
  struct Stretch { float level; int blocks; };
  const Stretch kStretches[] = {{1.0f, 100}, {0.3f, 400}, {0.3f, 1}, {1.0f, 20}, {0.0f, 20}, {0.05f, 2}};
  OutputCompressor single(48000, &kParams), left(48000, &kParams), right(48000, &kParams);
  FullFormula single_full, left_full, right_full;
  uint32_t seed = 3;
  const auto noise = [&seed](float level) {
    seed = seed * 1664525u + 1013904223u;
    return level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  };
  bool half_loud = false;
  for (const Stretch& stretch : kStretches) {
    for (int b = 0; b < stretch.blocks; ++b) {
      std::vector<float> x(480), l(480), r(480);
      for (int i = 0; i < 480; ++i) {
        const float level = half_loud && i >= 240 ? 1.0f : stretch.level;
        x[i] = noise(level);
        l[i] = noise(level);
        r[i] = noise(0.5f * level);
      }
      std::vector<float> y = x, l_out = l, r_out = r;
      single.process(test::samples(y.data(), 480), test::samples(y.data(), 480));
      OutputCompressor::processPair(left, right, test::samples(l_out.data(), 480), test::samples(r_out.data(), 480));
      for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(y[i], single_full.process(x[i])) << "level " << stretch.level << " block " << b << " i " << i;
        ASSERT_EQ(l_out[i], left_full.process(l[i])) << "level " << stretch.level << " block " << b << " i " << i;
        ASSERT_EQ(r_out[i], right_full.process(r[i])) << "level " << stretch.level << " block " << b << " i " << i;
      }
      ASSERT_EQ(single.gainDb(), single_full.gain_db);
      ASSERT_EQ(left.gainDb(), left_full.gain_db);
      ASSERT_EQ(right.level(), right_full.level);
    }
    if (stretch.blocks == 400) {
      // Released to unity gain: the following blocks start on the quiet path.
      EXPECT_LT(std::fabs(single.gainDb() / 20.0f), 1e-8f);
      EXPECT_LT(std::fabs(left.gainDb() / 20.0f), 1e-8f);
      EXPECT_LT(std::fabs(right.gainDb() / 20.0f), 1e-8f);
    }
    half_loud = stretch.blocks == 400;  // the next stretch's block turns loud halfway
  }
}

TEST(OutputCompressor, PowerOfTenIsCorrectlyRounded) {
  // Float quotients from -2 (-40 dB) up to 0 every 401 ulps (some 2.7
  // million, dense near 0 dB where the gain lives), then a coarse sweep far
  // into the reduction and the extremes, against the correctly rounded power.
  test::Mpfr mpfr;
  const auto exact = [&mpfr](float q) { return test::powerOfTenReference(q, mpfr); };
  for (uint32_t bits = 0x80000001u; bits <= 0xC0000000u; bits += 401u) {
    float q;
    std::memcpy(&q, &bits, sizeof q);
    ASSERT_EQ(OutputCompressor::powerOfTen(q), exact(q)) << q;
  }
  for (float q = -60.0f; q < -2.0f; q += 1.0e-4f) {
    ASSERT_EQ(OutputCompressor::powerOfTen(q), exact(q)) << q;
  }
  for (float q : {-1e30f, -46.0f, -45.2f, -38.0f, 0.0f, 1e-9f, 38.5f, 1e30f}) {
    EXPECT_EQ(OutputCompressor::powerOfTen(q), exact(q)) << q;
  }
  EXPECT_TRUE(std::isnan(OutputCompressor::powerOfTen(std::nanf(""))));
}

TEST(OutputCompressor, PairEqualsLeftThenRight) {
  // Different levels per channel, one of them driven into gain reduction,
  // and the same array for both channels, which the pair must also allow.
  for (bool same_array : {false, true}) {
    OutputCompressor a(48000, &kParams), b(48000, &kParams), c(48000, &kParams), d(48000, &kParams);
    std::vector<float> left(4800), right(4800);
    for (int i = 0; i < 4800; ++i) {
      left[i] = 1.2f * std::sin(0.01f * i);
      right[i] = 0.4f * std::sin(0.013f * i);
    }
    std::vector<float> l1 = left, r1 = same_array ? left : right, l2 = l1, r2 = r1;
    float* r1p = same_array ? l1.data() : r1.data();
    float* r2p = same_array ? l2.data() : r2.data();
    a.process(test::samples(l1.data(), 4800), test::samples(l1.data(), 4800));
    b.process(test::samples(r1p, 4800), test::samples(r1p, 4800));
    OutputCompressor::processPair(c, d, test::samples(l2.data(), 4800), test::samples(r2p, 4800));
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(a.gainDb(), c.gainDb());
    EXPECT_EQ(b.gainDb(), d.gainDb());
    EXPECT_EQ(b.level(), d.level());
  }
}

}  // namespace
}  // namespace velto
