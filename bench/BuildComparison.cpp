/*
 * Makes three four-second noise signals and measures how far apart two runners' outputs are on the
 * same input. makeSignal fills the tables that block hands out by index, and compare walks the
 * mixed one through both runners in step, keeping the largest sample difference and the second
 * runner's peak.
 */
#include "BuildComparison.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace velto_bench {
namespace {

constexpr int kSignalBlocks = 400;  // 4 s: 3 s at talking level, then 1 s loud
constexpr int kLoudFromBlock = 300;

std::vector<float> makeSignal(Level level_kind) {
  std::vector<float> x(static_cast<std::size_t>(kSignalBlocks) * kBlock);
  // The fixed seed gives all three signals the same noise, so the mixed one equals the talking one
  // up to sample 144000 and the loud one from there on.
  std::mt19937 rng(20240601);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const bool loud = level_kind == Level::kLoud ||
                      (level_kind == Level::kMixed && n >= static_cast<std::size_t>(kLoudFromBlock) * kBlock);
    const float level = loud ? 4.0f : 0.3f;
    const float envelope = 0.55f + 0.45f * std::sin(2.0f * 3.14159265f * 4.0f * n / 48000.0f);
    x[n] = level * envelope * noise(rng);
  }
  return x;
}

}  // namespace

const float* block(int64_t i, Level level) {
  // The level is the index, so the order must follow the Level enumerators. i must not be
  // negative; i = 405 wraps to block 5, at sample 2400.
  static const std::vector<float> signals[] = {makeSignal(Level::kTalking), makeSignal(Level::kLoud),
                                               makeSignal(Level::kMixed)};
  return signals[static_cast<int>(level)].data() + (i % kSignalBlocks) * kBlock;
}

Difference compare(std::unique_ptr<Runner> ours, std::unique_ptr<Runner> ref) {
  std::vector<float> l1(kBlock), r1(kBlock), l2(kBlock), r2(kBlock);
  double max_abs = 0.0, peak = 0.0;
  for (int b = 0; b < kCompareBlocks; ++b) {
    ours->process(block(b, Level::kMixed), l1.data(), r1.data());
    ref->process(block(b, Level::kMixed), l2.data(), r2.data());
    for (int j = 0; j < kBlock; ++j) {
      max_abs = std::max({max_abs, std::fabs(double(l1[j]) - l2[j]), std::fabs(double(r1[j]) - r2[j])});
      peak = std::max({peak, std::fabs(double(l2[j])), std::fabs(double(r2[j]))});
    }
  }
  // Identical outputs have no finite logarithm and give minus infinity; a difference of 0.001
  // against a peak of 1 gives -60 dB.
  const double db = max_abs > 0.0 ? 20.0 * std::log10(max_abs / peak) : -std::numeric_limits<double>::infinity();
  return {max_abs, peak, db};
}

}  // namespace velto_bench
