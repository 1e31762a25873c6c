// Loading the module while memory runs out: each allocation of the load
// (the shared tables', the C++ runtime's) is made to fail in turn, in a
// child process each; the dynamic loader's own are spared. The load either
// leaves the module unregistered (no tables, so no instance could be made)
// or gives a module that makes instances; nothing crashes, and unloading
// leaves the heap as it was. The core's own registration is spared too: a
// module it refuses aborts by design.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/FailingAllocator.h"
#include "velto/spatial_audio.h"

namespace {

using velto::test::allocationFailure;

// The core's functions, run with failures paused.
template <typename Fn, typename... Args>
int32_t unfailing(const char* name, Args... args) {
  static const auto next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  const long countdown = allocationFailure().countdown;
  allocationFailure().countdown = -1;
  const int32_t result = next(args...);
  allocationFailure().countdown = countdown;
  return result;
}

}  // namespace

extern "C" int32_t trel_module_register(const char* name, TrelModuleCallback cb) {
  return unfailing<int32_t (*)(const char*, TrelModuleCallback)>("trel_module_register", name, cb);
}

extern "C" int32_t trel_module_unregister(const char* name) {
  return unfailing<int32_t (*)(const char*)>("trel_module_unregister", name);
}

namespace {

// Exit statuses of a child.
enum Outcome {
  kLoaded = 0,        // loaded and registered; an instance can be made
  kNotLoaded = 10,    // the loader failed, with its reason
  kUnregistered = 11, // loaded, but registered nothing
  kNothingFailed = 12,
  kLeaked = 13,
  kCreateMisanswered = 14,
};

// What a load and unload leave on the heap when nothing fails: the
// loader's own bookkeeping, which a failure must not add to.
long g_baseline = 0;

// The dynamic loader's code: its allocations are spared, since how it
// recovers from a failed one (some it keeps) is not the module's doing.
void spareTheLoader() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        // ld-linux-*.so (x86, ARM) or ld64.so.1 (s390x; ppc64's ld64.so.2).
        const char* slash = info->dlpi_name == nullptr ? nullptr : std::strrchr(info->dlpi_name, '/');
        if (slash == nullptr || (std::strncmp(slash, "/ld-", 4) != 0 && std::strncmp(slash, "/ld64.so", 8) != 0))
          return 0;
        uintptr_t begin = UINTPTR_MAX, end = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& h = info->dlpi_phdr[i];
          if (h.p_type != PT_LOAD) continue;
          begin = std::min<uintptr_t>(begin, info->dlpi_addr + h.p_vaddr);
          end = std::max<uintptr_t>(end, info->dlpi_addr + h.p_vaddr + h.p_memsz);
        }
        allocationFailure().spared_begin = reinterpret_cast<const void*>(begin);
        allocationFailure().spared_end = reinterpret_cast<const void*>(end);
        return 1;
      },
      nullptr);
}

int loadWithFailure(long n) {
  velto::test::AllocationFailure& a = allocationFailure();
  const long live_before = a.live;
  a.failed = false;
  a.countdown = n;
  VeltoModule module;
  const VeltoResult opened = velto_module_open(&module, VELTO_MODULE_PATH);
  // Only the load's allocations fail; create's have a test of their own.
  a.countdown = -1;
  int outcome = kLoaded;
  if (opened != VELTO_OK) {
    outcome = std::strstr(module.error, "did not register") != nullptr ? kUnregistered : kNotLoaded;
  } else {
    VeltoInstance* source = nullptr;
    if (velto_create(module.callback, &source) != VELTO_OK || velto_destroy(module.callback, source) != VELTO_OK) {
      outcome = kCreateMisanswered;
    }
    velto_module_close(&module);
  }
  if (n < 0) {
    g_baseline = a.live - live_before;
    return kNothingFailed;
  }
  if (!a.failed) return kNothingFailed;
  if (outcome == kLoaded || outcome == kUnregistered) {
    if (a.live - live_before > g_baseline) return kLeaked;
  }
  return outcome;
}

TEST(ModuleLoad, EveryFailedAllocationOfTheLoadFailsCleanly) {
  int counts[16] = {};
  spareTheLoader();
  ASSERT_NE(allocationFailure().spared_end, nullptr) << "no dynamic loader found";
  loadWithFailure(-1);  // the baseline, in this process: every child inherits it
  long n = 0;
  for (;; ++n) {
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(loadWithFailure(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "allocation " << n << " failed and the load crashed (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    const int outcome = WEXITSTATUS(status);
    if (outcome == kNothingFailed) break;
    ASSERT_NE(outcome, kLeaked) << "allocation " << n << " failed and unloading leaked";
    ASSERT_NE(outcome, kCreateMisanswered) << "allocation " << n;
    ASSERT_TRUE(outcome == kLoaded || outcome == kNotLoaded || outcome == kUnregistered) << outcome;
    ++counts[outcome];
  }
  std::printf("%ld allocations failed in turn: %d refused by the loader, %d left the module unregistered, %d loaded\n",
              n, counts[kNotLoaded], counts[kUnregistered], counts[kLoaded]);
  // The shared tables are built at load, so some failures must leave the module unregistered.
  EXPECT_GT(counts[kUnregistered], 0);
}

}  // namespace
