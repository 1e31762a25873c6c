// The picture's traces keep a bounded number of entries however long the
// render, and what they keep is what the blocks held: each entry checked
// against the blocks it stands for, computed here from the raw sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RenderTrace.h"

namespace {

using velto::render::kTraceAir;
using velto::render::kTraceBlur;
using velto::render::kTraceReverb;
using velto::render::RenderTrace;
using velto::render::SourceState;

constexpr double kBlockSeconds = 0.01;

// Source s's settings in block b: every field distinct from block to block,
// so a kept value names the block it came from.
SourceState stateOf(size_t s, size_t b) {
  SourceState state;
  state.azimuth_deg = static_cast<float>(b % 720) - 360.0f;
  state.elevation_deg = static_cast<float>((b + s) % 181) - 90.0f;
  state.distance_m = 1.0f + static_cast<float>(b % 1000);
  state.mask_angle_deg = static_cast<float>((b + 3 * s) % 361);
  state.reverb = (b / 7 + s) % 5 == 0;
  state.blur = b == 41234 + s;  // one block in the whole render
  state.air_absorption = b % 3 != 0;
  return state;
}
bool soundingOf(size_t s, size_t b) { return b == 30001 + 11 * s; }
// Small integers, so every mean of a power-of-two count is exact in float.
double powerOf(size_t b, int ear) { return static_cast<double>((b * (ear + 3)) % 16); }

uint8_t switchBits(const SourceState& state) {
  return static_cast<uint8_t>((state.reverb ? kTraceReverb : 0) | (state.blur ? kTraceBlur : 0) |
                              (state.air_absorption ? kTraceAir : 0));
}

RenderTrace traceOf(size_t sources, size_t blocks, size_t* most_entries = nullptr) {
  RenderTrace trace;
  std::vector<std::string> names;
  for (size_t s = 0; s < sources; ++s) names.push_back("s" + std::to_string(s));
  trace.start(names, kBlockSeconds);
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t s = 0; s < sources; ++s) trace.addSource(s, stateOf(s, b), soundingOf(s, b));
    trace.endBlock(powerOf(b, 0), powerOf(b, 1));
    if (most_entries != nullptr) *most_entries = std::max(*most_entries, trace.left_power.size());
  }
  return trace;
}

// Every entry against the blocks it stands for.
void expectEntriesMatchBlocks(const RenderTrace& trace, size_t sources, size_t blocks) {
  const size_t per = trace.blocksPerEntry();
  const size_t entries = (blocks + per - 1) / per;
  ASSERT_EQ(trace.left_power.size(), entries);
  ASSERT_EQ(trace.right_power.size(), entries);
  EXPECT_DOUBLE_EQ(trace.block_seconds, kBlockSeconds * static_cast<double>(per));
  for (size_t s = 0; s < sources; ++s) {
    ASSERT_EQ(trace.azimuth[s].size(), entries);
    ASSERT_EQ(trace.elevation[s].size(), entries);
    ASSERT_EQ(trace.distance[s].size(), entries);
    ASSERT_EQ(trace.mask_angle[s].size(), entries);
    ASSERT_EQ(trace.switches[s].size(), entries);
    ASSERT_EQ(trace.active[s].size(), entries);
  }
  for (size_t e = 0; e < entries; ++e) {
    const size_t from = e * per, to = std::min(blocks, from + per);
    double left = 0.0, right = 0.0;
    for (size_t b = from; b < to; ++b) {
      left += powerOf(b, 0);
      right += powerOf(b, 1);
    }
    ASSERT_EQ(trace.left_power[e], static_cast<float>(left / static_cast<double>(to - from))) << "entry " << e;
    ASSERT_EQ(trace.right_power[e], static_cast<float>(right / static_cast<double>(to - from))) << "entry " << e;
    for (size_t s = 0; s < sources; ++s) {
      const SourceState first = stateOf(s, from);
      ASSERT_EQ(trace.azimuth[s][e], first.azimuth_deg) << "source " << s << ", entry " << e;
      ASSERT_EQ(trace.elevation[s][e], first.elevation_deg) << "source " << s << ", entry " << e;
      ASSERT_EQ(trace.distance[s][e], first.distance_m) << "source " << s << ", entry " << e;
      ASSERT_EQ(trace.mask_angle[s][e], first.mask_angle_deg) << "source " << s << ", entry " << e;
      uint8_t bits = 0, sounding = 0;
      for (size_t b = from; b < to; ++b) {
        bits = static_cast<uint8_t>(bits | switchBits(stateOf(s, b)));
        sounding = static_cast<uint8_t>(sounding | (soundingOf(s, b) ? 1 : 0));
      }
      ASSERT_EQ(trace.switches[s][e], bits) << "source " << s << ", entry " << e;
      ASSERT_EQ(trace.active[s][e], sounding) << "source " << s << ", entry " << e;
    }
  }
}

TEST(RenderTraceTest, AShortRenderKeepsEveryBlock) {
  const size_t blocks = 1000;
  const RenderTrace trace = traceOf(3, blocks);
  EXPECT_EQ(trace.blocksPerEntry(), 1u);
  expectEntriesMatchBlocks(trace, 3, blocks);
}

// Lengths either side of each halving, and one far past several: the
// entries never exceed the limit, and each still holds what its blocks held
// (the one blurred and the one sounding block of each source stay visible).
TEST(RenderTraceTest, ALongRenderStaysWithinTheLimitAndKeepsWhatItsBlocksHeld) {
  const size_t limit = RenderTrace::kMaxEntries;
  for (size_t blocks : {limit - 1, limit, limit + 1, 2 * limit + 1, 10 * limit + 123}) {
    SCOPED_TRACE("blocks " + std::to_string(blocks));
    size_t most = 0;
    const RenderTrace trace = traceOf(3, blocks, &most);
    EXPECT_LE(most, limit);
    EXPECT_GT(trace.left_power.size(), limit / 2 - 1);
    expectEntriesMatchBlocks(trace, 3, blocks);
  }
}

TEST(RenderTraceTest, NothingIsKeptWhenNoPictureIsWanted) {
  RenderTrace trace;
  trace.recording = false;
  trace.start({"a"}, kBlockSeconds);
  for (size_t b = 0; b < 100; ++b) {
    trace.addSource(0, stateOf(0, b), true);
    trace.endBlock(1.0, 1.0);
  }
  EXPECT_TRUE(trace.left_power.empty());
  EXPECT_TRUE(trace.azimuth[0].empty());
}

}  // namespace
