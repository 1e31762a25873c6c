// The two commands that allocate, when memory runs out: every allocation of
// the create command, and of the blur's first switch-on, is made to fail in
// turn, operator new and (outside sanitizer builds) malloc and its kin alike,
// which the transform library allocates its setups with. Each failure gives
// -1 and changes nothing: no instance, or blur still off with the reverb
// still heard; nothing leaks, nothing crashes, and no exception reaches the
// caller, which may be C.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/FailingAllocator.h"
#include "support/Signals.h"

namespace velto {
namespace {

test::AllocationFailure& g_allocation = test::allocationFailure();  // the test thread's

const test::CallbackDriver driver(&ModuleCallback);

using Block = std::array<float, VELTO_BLOCK_FRAMES>;

// Counts of a command's allocations: how many were made to fail, and how
// many of those the command refused with -1.
struct Failures {
  int made = 0;
  int refused = 0;
};

void report(const char* command, const Failures& f) {
  std::printf("%s: %d allocations (%s) failed in turn, %d refused with -1\n", command, f.made,
              test::failsCAllocations() ? "operator new and the C functions" : "operator new only", f.refused);
}

TEST(CreateFailure, EveryFailedAllocationGivesMinusOneAndLeaksNothing) {
  // The process-wide tables are built by the first instance; build them first.
  void* warm = nullptr;
  ASSERT_EQ(driver.send(VELTO_OP_CREATE, driver.addr(&warm)), 1);
  ASSERT_EQ(driver.destroy(warm), 1);

  Failures f;
  for (long n = 0;; ++n) {
    void* handle = reinterpret_cast<void*>(0x1);  // must be overwritten either way
    const long live_before = g_allocation.live;
    g_allocation.failed = false;
    g_allocation.countdown = n;
    std::fflush(stdout);
    const int32_t result = driver.send(VELTO_OP_CREATE, driver.addr(&handle));
    g_allocation.countdown = -1;
    if (!g_allocation.failed) {  // n passed the last allocation of a create
      ASSERT_EQ(result, 1);
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(driver.destroy(handle), 1);
      break;
    }
    ++f.made;
    if (result == -1) ++f.refused;
    EXPECT_EQ(result, -1) << "allocation " << n << " failed and create went on";
    EXPECT_EQ(handle, nullptr) << n;
    if (result == 1 && handle != nullptr) driver.destroy(handle);
    EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
  }
  report("create", f);
  EXPECT_GT(f.made, 0);
}

int32_t setBlur(void* handle, bool on) { return driver.setFlag(handle, VELTO_FLAG_BLUR, on); }
int32_t blurFlag(void* handle) { return driver.getFlag(handle, VELTO_FLAG_BLUR); }

// An instance with the reverb on, whose output a failed blur switch-on must
// leave as it was.
void* reverbInstance() {
  void* handle = nullptr;
  if (driver.send(VELTO_OP_CREATE, driver.addr(&handle)) != 1) return nullptr;
  driver.setFlag(handle, VELTO_FLAG_REVERB, true);
  driver.setReverbGain(handle, 0.5f);
  return handle;
}

TEST(BlurSwitchOnFailure, EveryFailedAllocationGivesMinusOneLeavesBlurOffAndTheReverbOnAndLeaksNothing) {
  const std::vector<float> signal = test::noise(4 * VELTO_BLOCK_FRAMES, 41);
  Failures f;
  for (long n = 0;; ++n) {
    void* handle = reverbInstance();
    void* untouched = reverbInstance();
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(untouched, nullptr);
    const long live_before = g_allocation.live;
    g_allocation.failed = false;
    g_allocation.countdown = n;
    std::fflush(stdout);
    const int32_t result = setBlur(handle, true);
    g_allocation.countdown = -1;
    const bool failed = g_allocation.failed;
    if (failed) {
      ++f.made;
      if (result == -1) ++f.refused;
      EXPECT_EQ(result, -1) << "allocation " << n << " failed and the switch-on went on";
      EXPECT_EQ(blurFlag(handle), 0) << "allocation " << n;
      EXPECT_EQ(g_allocation.live, live_before) << "allocation " << n << " leaked";
      // Blur off, reverb on: the very output of an instance never switched.
      for (int b = 0; b < 4; ++b) {
        Block l, r, ul, ur;
        const float* in = signal.data() + b * VELTO_BLOCK_FRAMES;
        ASSERT_EQ(driver.process(handle, in, l.data(), r.data()), 0);
        ASSERT_EQ(driver.process(untouched, in, ul.data(), ur.data()), 0);
        EXPECT_EQ(l, ul) << "allocation " << n << ", block " << b;
        EXPECT_EQ(r, ur) << "allocation " << n << ", block " << b;
      }
      // Nothing was left half built: the next switch-on builds the stage.
      EXPECT_EQ(setBlur(handle, true), 0) << n;
    } else {
      EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(blurFlag(handle), 1) << n;
    Block in{}, l, r;
    in[0] = 0.1f;
    EXPECT_EQ(driver.process(handle, in.data(), l.data(), r.data()), 0) << n;
    EXPECT_EQ(driver.destroy(handle), 1);
    EXPECT_EQ(driver.destroy(untouched), 1);
    if (!failed) break;  // n passed the last allocation of the switch-on
  }
  report("the blur's first switch-on", f);
  EXPECT_GT(f.made, 0);
}

// What the module prints when each allocation of a command fails in turn:
// each distinct printout and how many of the failures gave it ("" none).
// prepare builds what the command works on (not counted); command sends it
// and undoes it when it succeeded.
std::map<std::string, int> printedPerFailure(const std::function<void*()>& prepare,
                                             const std::function<bool(void*)>& command) {
  std::map<std::string, int> printed;
  for (long n = 0;; ++n) {
    void* subject = prepare();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    g_allocation.failed = false;
    g_allocation.countdown = n;
    const bool done = command(subject);
    g_allocation.countdown = -1;
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    if (subject != nullptr) driver.destroy(subject);
    if (!g_allocation.failed) {
      EXPECT_TRUE(done);
      EXPECT_EQ(out, "") << "a command that allocated all it asked for printed";
      break;
    }
    ++printed[out];
  }
  return printed;
}

// The spectral mask's two arrays and the blur's kernel are named when they
// cannot be had, once, and nothing else the commands allocate is: the
// module's messages as its hosts have always read them.
TEST(AllocationFailureMessages, TheMaskArraysAndTheBlurKernelAreNamedOnce) {
  void* warm = driver.create();  // the process-wide tables, built once
  ASSERT_NE(warm, nullptr);
  driver.destroy(warm);

  std::map<std::string, int> create = printedPerFailure([] { return nullptr; }, [](void*) {
    void* handle = nullptr;
    const bool created = driver.send(VELTO_OP_CREATE, driver.addr(&handle)) == 1;
    if (created) driver.destroy(handle);
    return created;
  });
  EXPECT_EQ(create["[ERROR]: Failed NewMem output_buffer_\n"], 1);
  EXPECT_EQ(create["[ERROR]: Failed NewMem mask_\n"], 1);
  EXPECT_EQ(create.size(), 3u) << "another message at create";
  EXPECT_GT(create[""], 0);

  std::map<std::string, int> blur = printedPerFailure([] { return driver.create(); },
                                                      [](void* handle) { return setBlur(handle, true) == 0; });
  EXPECT_EQ(blur["[ERROR]: Failed NewMem blur_window_\n"], 1);
  EXPECT_EQ(blur.size(), 2u) << "another message at the blur's switch-on";
  EXPECT_GT(blur[""], 0);
}

}  // namespace
}  // namespace velto
