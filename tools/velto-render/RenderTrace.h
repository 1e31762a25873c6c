#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Scene.h"

namespace velto::render {

// Bits of RenderTrace::switches: the source's switches that are on.
inline constexpr uint8_t kTraceReverb = 1, kTraceBlur = 2, kTraceAir = 4;

// What the picture shows, one entry per stretch of output: at first one
// 10 ms block, and whenever a series reaches kMaxEntries, neighbouring
// entries pair up and each stands for twice as many blocks. So four hours of
// 64 sources keep at most 8192 entries each (9.4 MB in all) instead of 1.44
// million (1.7 GB); the picture is 1200 pixels wide. An entry keeps the
// position of its first block, the switches and activity of any of its
// blocks (a click stays visible), and the mean power of all of them.
struct RenderTrace {
  static constexpr size_t kMaxEntries = 8192;

  bool recording = true;  // false: nothing is kept (no picture wanted)
  std::vector<std::string> source_names;
  std::vector<std::vector<float>> azimuth;     // [source][entry], degrees as sent
  std::vector<std::vector<float>> elevation;   // [source][entry], degrees
  std::vector<std::vector<float>> distance;    // [source][entry], metres
  std::vector<std::vector<float>> mask_angle;  // [source][entry], degrees as sent
  std::vector<std::vector<uint8_t>> switches;  // [source][entry], kTraceReverb | kTraceBlur | kTraceAir
  std::vector<std::vector<uint8_t>> active;    // [source][entry], 1 while its input sounds
  std::vector<float> left_power;               // [entry], mean square of the left output
  std::vector<float> right_power;
  double block_seconds = 0.0;                  // seconds one entry stands for
  double first_block_time_s = 0.0;             // scene time of the first output block

  // Clears the trace for these sources, blocks of block_seconds each.
  void start(std::vector<std::string> names, double block_seconds);
  // One source's settings during the current block and whether it sounds;
  // every source once per block, before endBlock.
  void addSource(size_t source, const SourceState& state, bool sounding);
  // The output's mean square per ear during the current block; ends it.
  void endBlock(double left_mean_square, double right_mean_square);
  // Blocks one entry stands for.
  size_t blocksPerEntry() const { return blocks_per_entry_; }

 private:
  void halve();

  size_t blocks_per_entry_ = 1;
  size_t blocks_in_entry_ = 0;  // of the entry being filled
  double left_sum_ = 0.0, right_sum_ = 0.0;
};

}  // namespace velto::render
