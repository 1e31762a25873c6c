#pragma once

// Views of a test's arrays as the stages take them: a block of kBlockFrames
// (BlockIn, BlockOut) or any run of samples.
#include <cstddef>
#include <span>

#include "dsp/AudioBlock.h"

namespace velto::test {

// The block starting at p; a mutable one converts to BlockIn as well.
inline BlockOut block(float* p) { return BlockOut(p, kBlockFrames); }
inline BlockIn block(const float* p) { return BlockIn(p, kBlockFrames); }

// n samples starting at p.
inline std::span<float> samples(float* p, std::size_t n) { return {p, n}; }
inline std::span<const float> samples(const float* p, std::size_t n) { return {p, n}; }

}  // namespace velto::test
