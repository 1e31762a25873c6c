// The audio thread must never wait on the heap: once an instance is built,
// neither blocks nor settings allocate or free, with two documented
// exceptions made before counting (the blur stage, built on its first
// switch-on, and the equaliser's section list, which grows on first use of a
// direction).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/Signals.h"
#include "support/AllocationCounter.h"

namespace velto {
namespace {

using test::AllocationCounter;
using test::CallbackDriver;
using test::Xorshift;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// SetUp does everything that may allocate, and each test then counts inside its own scope. The
// totals are copied out before the EXPECTs, so that whatever the test framework allocates is not
// counted.
class RealTimeSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AllocationCounter::countsMalloc())
      std::printf("note: C allocation functions not interposed in this build; counting new/delete only\n");
    handle_ = driver_.create();
    ASSERT_NE(handle_, nullptr);
    // The two exceptions, taken before anything is counted.
    driver_.setFlag(handle_, VELTO_FLAG_BLUR, true);
    // Switched off again, so the tests start without blur but with its stage already built.
    driver_.setFlag(handle_, VELTO_FLAG_BLUR, false);
    // Visits all 181 x 360 = 65,160 whole-degree directions, so the section list has grown as far
    // as these directions need before counting.
    for (int el = -90; el <= 90; ++el)
      for (int az = 0; az < 360; ++az) driver_.setPosition(handle_, static_cast<float>(az), static_cast<float>(el));
    Xorshift rng(1);
    // Made in advance because each block is a vector of its own. Blocks 3, 7, 11 and 15 have zero
    // amplitude, so the runs also cover silence between noise.
    for (int b = 0; b < kInputs; ++b) inputs_.push_back(test::noiseBlock(rng, b % 4 == 3 ? 0.0f : 0.9f));
  }
  void TearDown() override { driver_.destroy(handle_); }

  static constexpr int kInputs = 16;
  CallbackDriver driver_{&ModuleCallback};
  void* handle_ = nullptr;
  std::vector<std::vector<float>> inputs_;
  std::vector<float> left_ = std::vector<float>(VELTO_BLOCK_FRAMES), right_ = std::vector<float>(VELTO_BLOCK_FRAMES);
};

// The zero counts expected by the other tests mean something only if the counter notices real
// allocations.
TEST_F(RealTimeSafety, TheCounterSeesBothKindsOfAllocation) {
  // Guards the tests below against counting nothing at all.
  // volatile keeps the compiler from eliding the pairs.
  static int* volatile object;
  static void* volatile block;
  std::size_t allocations = 0, frees = 0;
  {
    AllocationCounter counter;
    object = new int(1);
    delete object;
    if (AllocationCounter::countsMalloc()) {
      block = std::malloc(16);
      std::free(block);
    }
    allocations = counter.allocations();
    frees = counter.frees();
  }
  // One for the new/delete pair and one more for malloc/free where those are counted. An operator
  // new that was counted again inside malloc would give 3 and fail.
  const std::size_t expected = AllocationCounter::countsMalloc() ? 2 : 1;
  EXPECT_EQ(allocations, expected);
  EXPECT_EQ(frees, expected);
}

// Runs 3 gains x 8 combinations x 400 blocks = 9,600 blocks on one instance, so each combination
// starts from the state the previous one left behind.
TEST_F(RealTimeSafety, BlocksAllocateNothingInAnySwitchCombination) {
  constexpr int kBlocksPerCombination = 400;  // 4 s of audio each
  constexpr float kGains[] = {1.0f, 1e-4f, 0.5f};
  std::size_t allocations = 0, frees = 0;
  {
    AllocationCounter counter;
    for (float gain : kGains) {
      driver_.setReverbGain(handle_, gain);
      // Each bit drives one switch: 5, for example, is reverb and air absorption without blur.
      for (int flags = 0; flags < 8; ++flags) {
        driver_.setFlag(handle_, VELTO_FLAG_REVERB, flags & 1);
        driver_.setFlag(handle_, VELTO_FLAG_BLUR, flags & 2);
        driver_.setFlag(handle_, VELTO_FLAG_AIR_ABSORB, flags & 4);
        for (int b = 0; b < kBlocksPerCombination; ++b)
          driver_.process(handle_, inputs_[b % kInputs].data(), left_.data(), right_.data());
      }
    }
    allocations = counter.allocations();
    frees = counter.frees();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
}

// Feeds each setter ordinary, out-of-range, subnormal and non-finite values. Only the counts are
// checked, not what the setters make of the values.
TEST_F(RealTimeSafety, SettersAllocateNothingOnceWarm) {
  const float kValues[] = {0.0f, -0.0f, 0.3f, 1.0f, 45.0f, -45.0f, 90.0f, -90.0f, 90.5f, 179.0f, 270.0f,
                           359.9f, 360.0f, 720.5f, -1e6f, 1e6f, FLT_MAX, -FLT_MAX, FLT_MIN, 1e-45f,
                           kNaN, kInf, -kInf};
  Xorshift rng(2);
  std::size_t allocations = 0, frees = 0;
  {
    AllocationCounter counter;
    for (int round = 0; round < 20; ++round) {
      for (float v : kValues) {
        // Each value is tried once as the first coordinate and once as the second, with the other
        // one random, so a bad value is never paired only with another bad one.
        driver_.setPosition(handle_, v, rng.uniform(-90.0f, 90.0f));
        driver_.setPosition(handle_, rng.uniform(-720.0f, 720.0f), v);
        driver_.setDistance(handle_, v);
        driver_.setMaskAngle(handle_, v);
        driver_.setReverbGain(handle_, v);
      }
      // Covers five ids, more than the three flags switched elsewhere in these tests. Even rounds
      // switch off and odd rounds on, so repeated switching must not allocate either.
      for (int id = -1; id <= 3; ++id) {
        driver_.setFlag(handle_, id, round & 1);
        driver_.getFlag(handle_, id);
      }
      // A block after each round makes the instance process with the settings just given, so work
      // put off until the next block is counted too.
      driver_.process(handle_, inputs_[round % kInputs].data(), left_.data(), right_.data());
    }
    allocations = counter.allocations();
    frees = counter.frees();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
}

// Checks the refusal paths for allocations only; the result codes are ignored here.
TEST_F(RealTimeSafety, RejectedCommandsAllocateNothing) {
  // Zero, negative and huge counts, and 479 and 481, one frame either side of 480.
  const int32_t frames[] = {0, -1, 479, 481, std::numeric_limits<int32_t>::max()};
  std::size_t allocations = 0, frees = 0;
  {
    AllocationCounter counter;
    for (int32_t n : frames) driver_.process(handle_, inputs_[0].data(), left_.data(), right_.data(), n);
    driver_.process(handle_, nullptr, left_.data(), right_.data());
    // Sends these operation numbers with a live handle. The braced list is backed by a plain
    // array, so the loop itself adds nothing to the count.
    for (int32_t op : {-1, 9, 1000}) driver_.send(op, CallbackDriver::addr(handle_));
    // Sends each operation in the range with a zero handle, the destroy included. The fixture's
    // own handle is not passed, so it is still there for TearDown to destroy.
    for (int32_t op = VELTO_OP_SET_POSITION; op <= VELTO_OP_DESTROY; ++op) driver_.send(op, 0);
    allocations = counter.allocations();
    frees = counter.frees();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
}

}  // namespace
}  // namespace velto
