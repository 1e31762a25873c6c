// A host that links the module in (velto_module_static) instead of loading
// it: nothing in the program refers to the registration, so only a link
// that takes its archive whole keeps its static initialiser. Without it the
// host finds no module.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/CallbackDriver.h"
#include "velto/core.h"
#include "velto/spatial_audio_extension.h"

namespace {

TEST(StaticModule, RegistersBeforeMainAndRendersThroughTheRegistry) {
  const TrelModuleCallback callback = trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME);
  ASSERT_NE(callback, nullptr) << "the registration object was left out of the link";
  const velto::test::CallbackDriver driver(callback);
  void* h = driver.create();
  ASSERT_NE(h, nullptr);
  std::vector<float> in(VELTO_BLOCK_FRAMES, 0.25f), left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  EXPECT_EQ(driver.setPosition(h, 90.0f, 0.0f), 0);
  for (int block = 0; block < 3; ++block) ASSERT_EQ(driver.process(h, in.data(), left.data(), right.data()), 0);
  double left_energy = 0.0, right_energy = 0.0;
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
    left_energy += double(left[i]) * left[i];
    right_energy += double(right[i]) * right[i];
  }
  EXPECT_GT(left_energy, right_energy);  // a source at 90 degrees is on the left
  EXPECT_EQ(driver.destroy(h), 1);
}

}  // namespace
