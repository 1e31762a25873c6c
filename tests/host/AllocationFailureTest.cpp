// The two commands that allocate, when memory runs out: every allocation of
// the create command, and of the blur's first switch-on, is made to fail in
// turn. Each command either succeeds (a stage that lost a buffer passes its
// input through) or returns -1 and changes nothing, and no exception reaches
// the caller, which may be C.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/FailingAllocator.h"

namespace velto {
namespace {

test::AllocationFailure& g_allocation = test::allocationFailure();  // the test thread's

const test::CallbackDriver driver(&ModuleCallback);

TEST(CreateFailure, EveryFailedAllocationGivesMinusOneOrAWorkingInstanceAndLeaksNothing) {
  // The process-wide tables are built by the first instance; build them first.
  void* warm = nullptr;
  ASSERT_EQ(driver.send(VELTO_OP_CREATE, driver.addr(&warm)), 1);
  ASSERT_EQ(driver.destroy(warm), 1);

  int refused = 0;
  for (long n = 0;; ++n) {
    void* handle = reinterpret_cast<void*>(0x1);  // must be overwritten either way
    const long live_before = g_allocation.live;
    g_allocation.failed = false;
    g_allocation.countdown = n;
    std::fflush(stdout);
    const int32_t result = driver.send(VELTO_OP_CREATE, driver.addr(&handle));
    g_allocation.countdown = -1;
    if (result == -1) {
      ++refused;
      EXPECT_EQ(handle, nullptr) << n;
      EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
    } else {
      ASSERT_EQ(result, 1) << n;
      ASSERT_NE(handle, nullptr) << n;
      float in[VELTO_BLOCK_FRAMES] = {0.1f}, left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
      EXPECT_EQ(driver.process(handle, in, left, right), 0) << n;
      EXPECT_EQ(driver.destroy(handle), 1);
      EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
    }
    if (!g_allocation.failed) break;  // n passed the last allocation of a create
  }
  EXPECT_GT(refused, 0);
}

int32_t setBlur(void* handle, bool on) { return driver.setFlag(handle, VELTO_FLAG_BLUR, on); }
int32_t blurFlag(void* handle) { return driver.getFlag(handle, VELTO_FLAG_BLUR); }

TEST(BlurSwitchOnFailure, EveryFailedAllocationGivesMinusOneAndBlurOffOrBlurOnAndLeaksNothing) {
  int refused = 0;
  for (long n = 0;; ++n) {
    void* handle = nullptr;
    ASSERT_EQ(driver.send(VELTO_OP_CREATE, driver.addr(&handle)), 1);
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
    EXPECT_EQ(driver.process(handle, in, left, right), 0) << n;
    EXPECT_EQ(driver.destroy(handle), 1);
    if (!failed) break;  // n passed the last allocation of the switch-on
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace velto
