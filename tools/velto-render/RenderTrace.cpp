/*
 * Records a render's trace in bounded memory by making entries coarser as it grows. After start(),
 * each block is one addSource() per source followed by endBlock(), which alone advances
 * blocks_in_entry_; while that is 0, the next block opens a new entry in every series. When a
 * closed entry fills the trace, halve() merges neighbours and later entries take in twice as many
 * blocks.
 */
#include "RenderTrace.h"

#include <utility>

namespace velto::render {

namespace {

// Entries 2k and 2k + 1 become entry k; the odd one out at the end stays.
template <typename T, typename Merge>
void pairUp(std::vector<T>& values, Merge merge) {
  const size_t pairs = values.size() / 2;
  // Works in place because the write index k never passes the read index 2k. Five values a b c d e
  // become ab, cd, e.
  for (size_t k = 0; k < pairs; ++k) values[k] = merge(values[2 * k], values[2 * k + 1]);
  if (values.size() % 2 != 0) values[pairs] = values.back();
  values.resize(pairs + values.size() % 2);
}

float first(float a, float) { return a; }
uint8_t either(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); }
float mean(float a, float b) { return 0.5f * (a + b); }

}  // namespace

void RenderTrace::start(std::vector<std::string> names, double seconds_per_block) {
  const size_t n = names.size();
  source_names = std::move(names);
  azimuth.assign(n, {});
  elevation.assign(n, {});
  distance.assign(n, {});
  mask_angle.assign(n, {});
  switches.assign(n, {});
  active.assign(n, {});
  left_power.clear();
  right_power.clear();
  block_seconds = seconds_per_block;
  // Reset here, so a caller with another scene time has to set it after start().
  first_block_time_s = 0.0;
  blocks_per_entry_ = 1;
  blocks_in_entry_ = 0;
  left_sum_ = right_sum_ = 0.0;
}

void RenderTrace::addSource(size_t source, const SourceState& state, bool sounding) {
  if (!recording) return;
  const auto on = static_cast<uint8_t>((state.reverb ? kTraceReverb : 0) | (state.blur ? kTraceBlur : 0) |
                                       (state.air_absorption ? kTraceAir : 0));
  if (blocks_in_entry_ == 0) {
    azimuth[source].push_back(state.azimuth_deg);
    elevation[source].push_back(state.elevation_deg);
    distance[source].push_back(state.distance_m);
    mask_angle[source].push_back(state.mask_angle_deg);
    switches[source].push_back(on);
    active[source].push_back(sounding ? 1 : 0);
  } else {
    // back() needs the entry opened by the first block, so a source may not be left out of that
    // one. Position is not touched here.
    switches[source].back() |= on;
    active[source].back() |= sounding ? 1 : 0;
  }
}

void RenderTrace::endBlock(double left_mean_square, double right_mean_square) {
  if (!recording) return;
  left_sum_ += left_mean_square;
  right_sum_ += right_mean_square;
  ++blocks_in_entry_;
  const double blocks = static_cast<double>(blocks_in_entry_);
  if (blocks_in_entry_ == 1) {
    left_power.push_back(0.0f);
    right_power.push_back(0.0f);
  }
  // The open entry always holds the mean so far, so a render that ends
  // part way through an entry leaves a true mean.
  left_power.back() = static_cast<float>(left_sum_ / blocks);
  right_power.back() = static_cast<float>(right_sum_ / blocks);
  // An entry closes only when full, so all entries halve() sees cover equally many blocks and a
  // plain average of two means is exact in weight.
  if (blocks_in_entry_ < blocks_per_entry_) return;

  blocks_in_entry_ = 0;
  left_sum_ = right_sum_ = 0.0;
  if (left_power.size() >= kMaxEntries) halve();
}

// With 8192 entries of one block, this leaves 4096 of two; the next halving comes after 8192 more
// blocks.
void RenderTrace::halve() {
  for (size_t s = 0; s < source_names.size(); ++s) {
    pairUp(azimuth[s], first);
    pairUp(elevation[s], first);
    pairUp(distance[s], first);
    pairUp(mask_angle[s], first);
    pairUp(switches[s], either);
    pairUp(active[s], either);
  }
  pairUp(left_power, mean);
  pairUp(right_power, mean);
  blocks_per_entry_ *= 2;
  block_seconds *= 2.0;
}

}  // namespace velto::render
