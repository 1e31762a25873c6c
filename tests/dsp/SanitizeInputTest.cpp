/*
 * Feeds sanitizeInput single samples, whole blocks and null arrays. NaNs, infinities and
 * subnormals must come out as zero, and finite values are clamped to plus or minus kInputLimit.
 * The single-sample results, checked against a table first, then serve as the reference for the
 * block results, bit for bit.
 */
#include "dsp/SanitizeInput.h"
#include "support/FloatBits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace velto {
namespace {

using test::fromBits;

struct Case {
  const char* name;
  float in;
  float out;
};

TEST(SanitizeInput, MapsEveryUnusableSampleToZeroAndClampsTheRest) {
  const Case kCases[] = {
      {"quiet NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {"negative NaN with payload", fromBits(0xFFA12345u), 0.0f},
      {"signalling NaN", std::numeric_limits<float>::signaling_NaN(), 0.0f},
      {"plus infinity", std::numeric_limits<float>::infinity(), 0.0f},
      {"minus infinity", -std::numeric_limits<float>::infinity(), 0.0f},
      {"smallest subnormal", fromBits(0x00000001u), 0.0f},
      {"largest negative subnormal", fromBits(0x807FFFFFu), 0.0f},
      {"smallest normal", FLT_MIN, FLT_MIN},
      {"zero", 0.0f, 0.0f},
      {"full scale", -1.0f, -1.0f},
      {"loud but real", 1000.0f, 1000.0f},
      {"at the limit", kInputLimit, kInputLimit},
      {"above the limit", 2.0f * kInputLimit, kInputLimit},
      {"largest float", FLT_MAX, kInputLimit},
      {"most negative float", -FLT_MAX, -kInputLimit},
  };
  for (const Case& c : kCases) {
    // Preset to a nonzero value so that a call that writes nothing fails the zero cases too.
    float out = 12345.0f;
    sanitizeInput(&c.in, &out, 1);
    // Compares by value, so -0.0 would pass for 0.0 here; the block test compares bits.
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// Blocks are done several samples at a time: every sample of a block,
// wherever it falls among its neighbours, must come out as it does alone.
TEST(SanitizeInput, BlockGivesEverySampleItsOwnResult) {
  std::vector<float> in;
  const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), fromBits(0xFFA12345u),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            fromBits(0x00000001u), fromBits(0x807FFFFFu), -0.0f, FLT_MIN, -FLT_MIN,
                            kInputLimit, -kInputLimit, 2.0f * kInputLimit, -FLT_MAX, 0.5f};
  // The growing run of 0.25 shifts the 14 special values on each pass: they start at samples 0,
  // 15, 31, 48, 66, 85, 105 and 126, so each value meets every position in a group of four.
  for (int offset = 0; offset < 8; ++offset) {
    for (int i = 0; i < offset; ++i) in.push_back(0.25f);
    for (float v : kSpecial) in.push_back(v);
  }
  uint32_t seed = 7;
  for (int i = 0; i < 100003; ++i) {  // any bit pattern, and an odd length for the tail
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same on each
    // run.
    seed = seed * 1664525u + 1013904223u;
    in.push_back(fromBits(seed));
  }
  std::vector<float> block(in.size());
  sanitizeInput(in.data(), block.data(), static_cast<int32_t>(in.size()));
  for (std::size_t i = 0; i < in.size(); ++i) {
    float alone;
    sanitizeInput(&in[i], &alone, 1);
    uint32_t a, b;
    // Bits rather than floats: a NaN that slipped through would not equal itself, and -0.0 would
    // equal 0.0.
    std::memcpy(&a, &alone, sizeof a);
    std::memcpy(&b, &block[i], sizeof b);
    ASSERT_EQ(a, b) << "sample " << i << " bits " << std::hex << a << " against " << b;
  }
}

TEST(SanitizeInput, LeavesTheInputUntouchedAndWorksInPlace) {
  std::vector<float> in = {0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f};
  std::vector<float> out(3, 9.0f);
  sanitizeInput(in.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.0f, -0.25f}));
  EXPECT_TRUE(std::isnan(in[1]));
  sanitizeInput(in.data(), in.data(), 3);
  EXPECT_EQ(in, out);
}

TEST(SanitizeInput, IgnoresNullArrays) {
  float x = 1.0f;
  // If a null input were taken as silence, x would become 0 here.
  sanitizeInput(nullptr, &x, 1);
  sanitizeInput(&x, nullptr, 1);
  EXPECT_EQ(x, 1.0f);
}

}  // namespace
}  // namespace velto
