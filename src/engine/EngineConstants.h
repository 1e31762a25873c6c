#pragma once

#include <cstdint>

#include "data/HrirTable.h"
#include "data/ReverbResponse.h"
#include "dsp/AudioBlock.h"
#include "dsp/PartitionedConvolver.h"
#include "engine/OutputCompressor.h"

// The engine's tuning and timing, as the block pipeline uses them: the
// benchmarks and the tests that build a stage alone take theirs from here,
// and the public header's figures are checked against these
// (host/ModuleCallback.cpp).
namespace velto::tuning {

// At or below this reverberation gain the reverb stage is skipped.
inline constexpr double kReverbGainFloor = 1e-4;
// Nearer sources are rendered at this distance, metres.
inline constexpr float kMinDistanceM = 1.0f;
// Each ear's compressor: attack 5 ms, release 150 ms, ratio 4, threshold -3 dBFS.
inline constexpr CompressorParams kCompressor{0.005f, 0.15f, 4.0f, -3.0f};
// The spectral mask's transform length.
inline constexpr int32_t kMaskFftSize = 1024;
// The blur's Gaussian kernel: 480 taps, 50 samples wide.
inline constexpr int32_t kBlurLength = 480;
inline constexpr float kBlurSigma = 50.0f;

// Samples from an input block to the direct path's output: the mask's
// one-block frame and the convolvers' staging delay (480 mod 128), before
// the HRIR's own onset and without the blur's 239.5.
inline constexpr int32_t kDirectLatencyFrames = kBlockFrames + kBlockFrames % kPartitionSize;
// Samples after an input's last sample in which its output may still sound.
// The direct path alone: its delay, the mask's two-block frame and the
// head response's taps (576 + 960 + 100).
inline constexpr int32_t kDryRingOutFrames = kDirectLatencyFrames + 2 * kBlockFrames + data::kHrirTaps;
// With blur on (which keeps the reverb off): its delay, 239.5 samples
// rounded up, and its kernel besides (1636 + 240 + 480).
inline constexpr int32_t kBlurRingOutFrames = kDryRingOutFrames + (kBlurLength + 1) / 2 + kBlurLength;
// With the reverb on: its staging delay and response (96 + 8192), longer
// than either of the above.
inline constexpr int32_t kRingOutFrames = kBlockFrames % kPartitionSize + data::kReverbResponseFrames;
static_assert(kRingOutFrames >= kBlurRingOutFrames);

}  // namespace velto::tuning
