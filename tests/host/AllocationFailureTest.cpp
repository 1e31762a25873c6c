// The two commands that allocate, when memory runs out: every allocation of
// the create command, and of the blur's first switch-on, is made to fail in
// turn. Each command either succeeds (a stage that lost a buffer passes its
// input through) or returns -1 and changes nothing, and no exception reaches
// the caller, which may be C. This program replaces the global allocation
// functions itself, so it runs on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host/ModuleCallback.h"
#include "velto/spatial_audio_extension.h"

namespace {

long g_countdown = -1;  // the allocation that fails: 0 is the next one; -1 none
bool g_failed = false;
long g_live = 0;        // allocations not yet freed

void* allocate(std::size_t size) {
  if (g_countdown >= 0 && g_countdown-- == 0) {
    g_failed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++g_live;
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  --g_live;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace velto {
namespace {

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
    const long live_before = g_live;
    g_failed = false;
    g_countdown = n;
    std::fflush(stdout);
    const int32_t result = send(VELTO_OP_CREATE, &handle);
    g_countdown = -1;
    if (result == -1) {
      ++refused;
      EXPECT_EQ(handle, nullptr) << n;
      EXPECT_EQ(g_live, live_before) << "allocation " << n << " leaked";
    } else {
      ASSERT_EQ(result, 1) << n;
      ASSERT_NE(handle, nullptr) << n;
      float in[VELTO_BLOCK_FRAMES] = {0.1f}, left[VELTO_BLOCK_FRAMES], right[VELTO_BLOCK_FRAMES];
      int32_t frames = VELTO_BLOCK_FRAMES;
      ModuleCommand block{VELTO_OP_PROCESS, handle, in, left, right, &frames};
      EXPECT_EQ(ModuleCallback(nullptr, &block), 0) << n;
      EXPECT_EQ(send(VELTO_OP_DESTROY, handle), 1);
      EXPECT_EQ(g_live, live_before) << "allocation " << n << " leaked";
    }
    if (!g_failed) break;  // n passed the last allocation of a create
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
    const long live_before = g_live;
    g_failed = false;
    g_countdown = n;
    std::fflush(stdout);
    const int32_t result = setBlur(handle, true);
    g_countdown = -1;
    const bool failed = g_failed;
    if (result == -1) {
      ++refused;
      EXPECT_EQ(blurFlag(handle), 0) << "allocation " << n;
      EXPECT_EQ(g_live, live_before) << "allocation " << n << " leaked";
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
