// The room as the plain definition builds it, for the reference build: one
// uniform 128-partition convolver per ear, each loaded with its channel.
#include "reverb/ReverbRoom.h"

#include "data/ReverbResponse.h"
#include "dsp/PartitionedConvolver.h"

namespace velto {

namespace {

constexpr float kMaxResponseLength = 16384.0f;
constexpr int32_t kFftSize = 256;
constexpr int32_t kFadeBlocks = 4;

}  // namespace

struct ReverbRoom::Convolvers {
  PartitionedConvolver left{kMaxResponseLength, kPartitionSize, kFftSize, kFadeBlocks};
  PartitionedConvolver right{kMaxResponseLength, kPartitionSize, kFftSize, kFadeBlocks};
};

// Each room loads its own response: nothing is shared.
bool ReverbRoom::loadSharedSpectra() { return true; }

ReverbRoom::ReverbRoom() : convolvers_(std::make_unique<Convolvers>()) {
  const std::vector<float> taps = roomTaps();
  convolvers_->left.setResponse(taps.data(), data::kReverbResponseFrames);
  convolvers_->right.setResponse(taps.data() + data::kReverbResponseFrames, data::kReverbResponseFrames);
}

ReverbRoom::~ReverbRoom() = default;

// The plain build fetches its state as it goes.
void ReverbRoom::prefetchState() const {}

void ReverbRoom::reset() {
  convolvers_->left.reset();
  convolvers_->right.reset();
}

void ReverbRoom::process(const float* input, float* left, float* right, int32_t count) {
  convolvers_->left.process(left, input, count);
  convolvers_->right.process(right, input, count);
}

}  // namespace velto
