// A host may load and unload the module many times in one process. Each load
// registers the callback once, each unload unregisters it once, the library
// really leaves the process, and (checked by LeakSanitizer in the address
// sanitizer build) nothing it allocated stays behind. On Windows, whose
// loader has nothing like RTLD_NEXT to stand between the module and the
// core, the core's own registry is the witness: the name is found after
// each load and gone after each unload.
#include <gtest/gtest.h>

#include <vector>

#include "support/CallbackDriver.h"
#include "support/DynamicLibrary.h"
#include "support/Signals.h"
#include "velto/core.h"

namespace {

using velto::test::CallbackDriver;
using velto::test::Xorshift;

int g_registrations = 0;
int g_unregistrations = 0;

using RegisterFunction = int32_t (*)(const char*, TrelModuleCallback);
using UnregisterFunction = int32_t (*)(const char*);

#if defined(_WIN32)
RegisterFunction coreRegister() { return &trel_module_register; }
UnregisterFunction coreUnregister() { return &trel_module_unregister; }
constexpr bool kCounted = false;
#else
RegisterFunction coreRegister() {
  static const auto f = reinterpret_cast<RegisterFunction>(dlsym(RTLD_NEXT, "trel_module_register"));
  return f;
}
UnregisterFunction coreUnregister() {
  static const auto f = reinterpret_cast<UnregisterFunction>(dlsym(RTLD_NEXT, "trel_module_unregister"));
  return f;
}
constexpr bool kCounted = true;
#endif

int32_t unusedCallback(void*, void*) { return 0; }

}  // namespace

#if !defined(_WIN32)
// The module's calls into the core pass through these, which count and
// forward to the core.
extern "C" __attribute__((visibility("default"))) int32_t trel_module_register(const char* name,
                                                                              TrelModuleCallback cb) {
  ++g_registrations;
  return coreRegister()(name, cb);
}
extern "C" __attribute__((visibility("default"))) int32_t trel_module_unregister(const char* name) {
  ++g_unregistrations;
  return coreUnregister()(name);
}
#endif

namespace {

constexpr int kCycles = 25;

void driveBriefly(TrelModuleCallback callback, uint32_t seed) {
  const CallbackDriver driver(callback);
  Xorshift rng(seed);
  std::vector<void*> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(driver.create());
  driver.destroy(driver.create());  // built and dropped without a block
  std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  for (void* h : handles) {
    ASSERT_NE(h, nullptr);
    driver.setPosition(h, rng.uniform(0.0f, 360.0f), rng.uniform(-90.0f, 90.0f));
    driver.setDistance(h, 3.0f);
    driver.setFlag(h, VELTO_FLAG_REVERB, true);
    driver.setFlag(h, VELTO_FLAG_BLUR, h == handles[0]);
    for (int b = 0; b < 20; ++b) {
      const std::vector<float> in = velto::test::noiseBlock(rng, 0.6f);
      ASSERT_EQ(driver.process(h, in.data(), left.data(), right.data()), 0);
      ASSERT_TRUE(velto::test::allFinite(left.data()) && velto::test::allFinite(right.data()));
    }
  }
  for (void* h : handles) driver.destroy(h);
}

TEST(ModuleLifecycle, EveryLoadRegistersOnceAndEveryUnloadUnregistersOnce) {
  ASSERT_NE(coreRegister(), nullptr);
  ASSERT_NE(coreUnregister(), nullptr);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME), nullptr);
    void* library = velto::test::openLibrary(VELTO_MODULE_PATH);
    ASSERT_NE(library, nullptr) << velto::test::libraryError();
    if (kCounted) {
      EXPECT_EQ(g_registrations, cycle + 1);
      EXPECT_EQ(g_unregistrations, cycle);
    }

    const TrelModuleCallback callback = trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME);
    ASSERT_NE(callback, nullptr);
    // The name is taken while the module is loaded.
    EXPECT_LT(coreRegister()(VELTO_SPATIAL_AUDIO_MODULE_NAME, callback), 0);
    EXPECT_LT(coreRegister()(VELTO_SPATIAL_AUDIO_MODULE_NAME, &unusedCallback), 0);
    EXPECT_EQ(trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME), callback);
    driveBriefly(callback, static_cast<uint32_t>(cycle + 1));

    ASSERT_TRUE(velto::test::closeLibrary(library));
    if (kCounted) {
      EXPECT_EQ(g_unregistrations, cycle + 1);
    }
    EXPECT_EQ(trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME), nullptr);
    // Really gone, not just released: a later load starts from scratch.
    EXPECT_FALSE(velto::test::libraryIsLoaded(VELTO_MODULE_PATH));
  }
  if (kCounted) {
    EXPECT_EQ(g_registrations, kCycles);
    EXPECT_EQ(g_unregistrations, kCycles);
  }
}

TEST(ModuleLifecycleDeathTest, LoadingWhenTheNameIsTakenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        coreRegister()(VELTO_SPATIAL_AUDIO_MODULE_NAME, &unusedCallback);
        velto::test::openLibrary(VELTO_MODULE_PATH);
      },
      "");
}

}  // namespace
