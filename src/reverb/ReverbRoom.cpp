#include "reverb/ReverbRoom.h"

#include <new>

#include "data/ReverbResponse.h"
#include "dsp/LoadTimeTable.h"
#include "dsp/NonUniformConvolver.h"
#include "dsp/PartitionedConvolver.h"
#include "dsp/PartitionedSpectra.h"

namespace velto {

namespace {

constexpr float kMaxResponseLength = 16384.0f;  // taps: 128 partitions of 128
constexpr int32_t kFftSize = 256;
constexpr int32_t kFadeBlocks = 4;
// The non-uniform split: a head of 128-tap partitions up to this tap, then
// 512-tap partitions through 1024-point transforms.
constexpr int32_t kHeadLength = 768;             // taps, 2 * 512 - 2 * 128
constexpr int32_t kTailPartitionSize = 512;      // taps
constexpr int32_t kTailFftSize = 1024;

// The room response spectra of both ears cut at kHeadLength. Built when the
// library is loaded and only read afterwards, so every instance filters
// with the same set.
struct RoomSpectra {
  std::unique_ptr<PartitionedSpectra> left_head, right_head, left_tail, right_tail;

  static std::shared_ptr<const RoomSpectra> build() {
    const std::vector<float> taps = roomTaps();
    const float* left = taps.data();
    const float* right = left + data::kReverbResponseFrames;
    const auto head = [](const float* taps) {
      return std::make_unique<PartitionedSpectra>(taps, kHeadLength, static_cast<float>(kHeadLength),
                                                  kPartitionSize, kFftSize);
    };
    const auto tail = [](const float* taps) {
      return std::make_unique<PartitionedSpectra>(taps + kHeadLength, data::kReverbResponseFrames - kHeadLength,
                                                  kMaxResponseLength - kHeadLength, kTailPartitionSize,
                                                  kTailFftSize);
    };
    return std::make_shared<const RoomSpectra>(RoomSpectra{head(left), head(right), tail(left), tail(right)});
  }
};

using Spectra = LoadTimeTable<RoomSpectra>;
[[maybe_unused]] const bool kSpectraLoaded = Spectra::load();

}  // namespace

struct ReverbRoom::Convolvers {
  std::shared_ptr<const RoomSpectra> spectra;  // read by the convolver, so it outlives it
  std::unique_ptr<NonUniformConvolver> room;   // output 0 the left ear, 1 the right
};

bool ReverbRoom::loadSharedSpectra() { return Spectra::load(); }

ReverbRoom::ReverbRoom() : convolvers_(std::make_unique<Convolvers>()) {
  convolvers_->spectra = Spectra::get();
  if (!convolvers_->spectra) throw std::bad_alloc();
  const RoomSpectra& s = *convolvers_->spectra;
  const PartitionedSpectra* heads[] = {s.left_head.get(), s.right_head.get()};
  const PartitionedSpectra* tails[] = {s.left_tail.get(), s.right_tail.get()};
  convolvers_->room = std::make_unique<NonUniformConvolver>(heads, tails, kFadeBlocks);
}

ReverbRoom::~ReverbRoom() = default;

void ReverbRoom::prefetchState() const { convolvers_->room->prefetchState(); }

void ReverbRoom::reset() { convolvers_->room->reset(); }

void ReverbRoom::process(const float* input, float* left, float* right, int32_t count) {
  // Both ears hear the same input: its transforms and the tail's delay line serve the two.
  float* const ears[] = {left, right};
  convolvers_->room->process(ears, input, count);
}

}  // namespace velto
