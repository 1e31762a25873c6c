// A conference's mix against the same sum made by hand: with a room per
// talker it is the talkers' outputs added in order into zero, bit for bit,
// however a block is cut into pieces; the shared room renders the talkers'
// sends of each block, one block later, whatever the pieces.
#include "session/ConferenceMix.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace velto::session {
namespace {

constexpr int kTalkers = 3;
constexpr int kBlocks = 6;
constexpr size_t kFrames = static_cast<size_t>(kBlocks) * kBlockFrames;

struct Talkers {
  std::vector<std::vector<float>> left, right, send;
};

Talkers talkers() {
  Talkers t;
  for (uint32_t k = 0; k < kTalkers; ++k) {
    t.left.push_back(test::noise(kFrames, 10 + k));
    t.right.push_back(test::noise(kFrames, 20 + k));
    t.send.push_back(test::noise(kFrames, 30 + k));
  }
  return t;
}

struct Stereo {
  std::vector<float> left, right;
};

// The mix in pieces of the given sizes, cycled, each cut at a block's end;
// each talker's send added for the piece before it is mixed, as an engine
// sends its block's input.
Stereo mixInPieces(ConferenceMix::Room room, const std::vector<int32_t>& sizes, size_t* heap_calls = nullptr) {
  const Talkers t = talkers();
  ConferenceMix mix(room);
  Stereo out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
  test::AllocationCounter counter;
  size_t at = 0;
  for (size_t p = 0; at < kFrames; ++p) {
    const int32_t n = std::min(sizes[p % sizes.size()], mix.framesToBlockEnd());
    mix.begin(out.left.data() + at, out.right.data() + at, n);
    for (int k = 0; k < kTalkers; ++k) {
      if (float* send = mix.roomSend()) {
        const size_t in_block = static_cast<size_t>(mix.frames() % kBlockFrames);
        for (int32_t i = 0; i < n; ++i) send[in_block + static_cast<size_t>(i)] += t.send[k][at + static_cast<size_t>(i)];
      }
      mix.add(t.left[k].data() + at, t.right[k].data() + at);
    }
    mix.end();
    at += static_cast<size_t>(n);
  }
  if (heap_calls != nullptr) *heap_calls = counter.allocations() + counter.frees();
  EXPECT_EQ(mix.frames(), static_cast<int64_t>(kFrames));
  return out;
}

TEST(ConferenceMix, WithARoomPerTalkerIsTheTalkersSumInOrderWhateverThePieces) {
  const Talkers t = talkers();
  Stereo sum{std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)};
  for (int k = 0; k < kTalkers; ++k) {
    for (size_t i = 0; i < kFrames; ++i) {
      sum.left[i] += t.left[k][i];
      sum.right[i] += t.right[k][i];
    }
  }
  for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{480}, {1}, {7, 300, 173}, {479, 2}}) {
    size_t heap_calls = 0;
    const Stereo mixed = mixInPieces(ConferenceMix::Room::kPerTalker, sizes, &heap_calls);
    EXPECT_EQ(mixed.left, sum.left) << sizes.front();
    EXPECT_EQ(mixed.right, sum.right) << sizes.front();
    EXPECT_EQ(heap_calls, 0u);
  }
}

TEST(ConferenceMix, TheSharedRoomRendersEachBlocksSendsOneBlockLaterWhateverThePieces) {
  const Talkers t = talkers();
  // The room by hand: each block's summed sends, rendered after the block,
  // added to the next.
  SharedRoom room;
  Stereo expected{std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)};
  std::vector<float> send(kBlockFrames), wet_left(kBlockFrames, 0.0f), wet_right(kBlockFrames, 0.0f);
  for (size_t b = 0; b < kBlocks; ++b) {
    std::fill(send.begin(), send.end(), 0.0f);
    for (size_t i = 0; i < kBlockFrames; ++i) {
      const size_t f = b * kBlockFrames + i;
      for (int k = 0; k < kTalkers; ++k) {
        send[i] += t.send[k][f];
        expected.left[f] += t.left[k][f];
        expected.right[f] += t.right[k][f];
      }
      expected.left[f] += wet_left[i];
      expected.right[f] += wet_right[i];
    }
    room.process(BlockIn(send.data(), kBlockFrames), BlockOut(wet_left.data(), kBlockFrames),
                 BlockOut(wet_right.data(), kBlockFrames));
  }
  for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{480}, {7, 300, 173}}) {
    size_t heap_calls = 0;
    const Stereo mixed = mixInPieces(ConferenceMix::Room::kShared, sizes, &heap_calls);
    EXPECT_EQ(mixed.left, expected.left) << sizes.front();
    EXPECT_EQ(mixed.right, expected.right) << sizes.front();
    EXPECT_EQ(heap_calls, 0u);
  }
}

}  // namespace
}  // namespace velto::session
