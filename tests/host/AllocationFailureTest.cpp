// The two commands that allocate, when memory runs out: every allocation of
// the create command, and of the blur's first switch-on, is made to fail in
// turn. Each command either succeeds (a stage that lost a buffer passes its
// input through) or returns -1 and changes nothing, and no exception reaches
// the caller, which may be C.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "host/ModuleCallback.h"
#include "support/FailingAllocator.h"
#include "velto/spatial_audio_extension.h"

namespace velto {
namespace {

test::AllocationFailure& g_allocation = test::allocationFailure();  // the test thread's

int32_t send(int32_t op, void* instance) {
  ModuleCommand command{op, instance, nullptr, nullptr, nullptr, nullptr};
  return ModuleCallback(nullptr, &command);
}

TEST(CreateFailure, EveryFailedAllocationGivesMinusOneOrAWorkingInstanceAndLeaksNothing) {
  // The process-wide tables are built by the first instance; build them first.
  void* warm = nullptr;
  ASSERT_EQ(send(VELTO_OP_CREATE, &warm), 1);
  ASSERT_EQ(send(VELTO_OP_DESTROY, warm), 1);

  int refused = 0;
  for (long n = 0;; ++n) {
    void* handle = reinterpret_cast<void*>(0x1);  // must be overwritten either way
    const long live_before = g_allocation.live;
    g_allocation.failed = false;
    g_allocation.countdown = n;
    std::fflush(stdout);
    const int32_t result = send(VELTO_OP_CREATE, &handle);
    g_allocation.countdown = -1;
    if (result == -1) {
      ++refused;
      EXPECT_EQ(handle, nullptr) << n;
      EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
    } else {
      ASSERT_EQ(result, 1) << n;
      ASSERT_NE(handle, nullptr) << n;
      float in[VELTO_BLOCK_FRAMES] = {0.1f}, left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
      int32_t frames = VELTO_BLOCK_FRAMES;
      ModuleCommand block{VELTO_OP_PROCESS, handle, in, left, right, &frames};
      EXPECT_EQ(ModuleCallback(nullptr, &block), 0) << n;
      EXPECT_EQ(send(VELTO_OP_DESTROY, handle), 1);
      EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
    }
    if (!g_allocation.failed) break;  // n passed the last allocation of a create
  }
  EXPECT_GT(refused, 0);
}

int32_t setBlur(void* handle, bool on) {
  ModuleCommand command{VELTO_OP_SET_FLAG, handle, reinterpret_cast<void*>(uintptr_t{VELTO_FLAG_BLUR}),
                        reinterpret_cast<void*>(uintptr_t{on}), nullptr, nullptr};
  return ModuleCallback(nullptr, &command);
}

int32_t blurFlag(void* handle) {
  ModuleCommand command{VELTO_OP_GET_FLAG, handle, reinterpret_cast<void*>(uintptr_t{VELTO_FLAG_BLUR}),
                        nullptr, nullptr, nullptr};
  return ModuleCallback(nullptr, &command);
}

TEST(BlurSwitchOnFailure, EveryFailedAllocationGivesMinusOneAndBlurOffOrBlurOnAndLeaksNothing) {
  int refused = 0;
  for (long n = 0;; ++n) {
    void* handle = nullptr;
    ASSERT_EQ(send(VELTO_OP_CREATE, &handle), 1);
    const long live_before = g_allocation.live;
    g_allocation.failed = false;
    g_allocation.countdown = n;
    std::fflush(stdout);
    const int32_t result = setBlur(handle, true);
    g_allocation.countdown = -1;
    const bool failed = g_allocation.failed;
    if (result == -1) {
      ++refused;
      EXPECT_EQ(blurFlag(handle), 0) << "allocation " << n;
      EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
      // Nothing was left half built: the next switch-on builds the stage.
      EXPECT_EQ(setBlur(handle, true), 0) << n;
    } else {
      EXPECT_EQ(result, 0) << n;
    }
    EXPECT_EQ(blurFlag(handle), 1) << n;
    float in[VELTO_BLOCK_FRAMES] = {0.1f}, left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
    int32_t frames = VELTO_BLOCK_FRAMES;
    ModuleCommand block{VELTO_OP_PROCESS, handle, in, left, right, &frames};
    EXPECT_EQ(ModuleCallback(nullptr, &block), 0) << n;
    EXPECT_EQ(send(VELTO_OP_DESTROY, handle), 1);
    if (!failed) break;  // n passed the last allocation of the switch-on
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velto
