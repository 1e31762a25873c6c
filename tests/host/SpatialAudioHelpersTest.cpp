// The typed helpers of velto/spatial_audio.h against the loaded module: they
// find it, fill each record as a host laying it out by hand does, and give
// every outcome its own name where the raw results share the value 1.
#include "velto/spatial_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/CallbackDriver.h"
#include "support/Signals.h"

namespace {


class SpatialAudioHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(velto_module_open(&module_, nullptr), VELTO_OK) << module_.error;
    cb_ = module_.callback;
    ASSERT_EQ(velto_create(cb_, &source_), VELTO_OK);
  }
  void TearDown() override {
    EXPECT_EQ(velto_destroy(cb_, source_), VELTO_OK);
    velto_module_close(&module_);
  }

  VeltoModule module_{};
  TrelModuleCallback cb_ = nullptr;
  VeltoInstance* source_ = nullptr;
};

TEST_F(SpatialAudioHelpersTest, OpensTheModuleFromTheCompiledInPath) {
  EXPECT_NE(module_.library, nullptr);
  EXPECT_EQ(module_.callback, trel_module_find(VELTO_SPATIAL_AUDIO_MODULE_NAME));
  EXPECT_EQ(velto_find_module(), module_.callback);
  EXPECT_STREQ(module_.error, "");
}

TEST(SpatialAudioHelpersOpen, FailuresSayWhyAndLeaveNothingLoaded) {
  VeltoModule missing{};
  EXPECT_EQ(velto_module_open(&missing, "/nonexistent/libvelto_spatial_audio_extension.so"), VELTO_ERROR_NO_MODULE);
  EXPECT_NE(std::string(missing.error).find("cannot load the module: /nonexistent/"), std::string::npos)
      << missing.error;
  EXPECT_EQ(missing.library, nullptr);
  EXPECT_EQ(missing.callback, nullptr);

  // A library that loads but registers nothing. Once this process holds
  // the module (another test of this program loaded it) the name is found
  // whatever was opened; ctest runs each test on its own.
  if (velto_find_module() == nullptr) {
    VeltoModule other{};
#if defined(_WIN32)
    const char* const not_a_module = "kernel32.dll";
#else
    const char* const not_a_module = "libm.so.6";
#endif
    EXPECT_EQ(velto_module_open(&other, not_a_module), VELTO_ERROR_NO_MODULE);
    EXPECT_NE(std::string(other.error).find("did not register " VELTO_SPATIAL_AUDIO_MODULE_NAME), std::string::npos)
        << other.error;
    EXPECT_EQ(other.library, nullptr);
  }
  EXPECT_EQ(velto_module_open(nullptr, nullptr), VELTO_ERROR_NO_MODULE);
}

TEST_F(SpatialAudioHelpersTest, EveryHelperNamesAMissingModuleAndAMissingInstance) {
  float block[VELTO_BLOCK_FRAMES] = {};
  int on = 7;
  VeltoInstance* none = nullptr;
  struct Case {
    const char* helper;
    VeltoResult without_module;
    VeltoResult without_instance;
  };
  const Case cases[] = {
      {"set_position", velto_set_position(nullptr, source_, 0, 0), velto_set_position(cb_, none, 0, 0)},
      {"set_distance", velto_set_distance(nullptr, source_, 2), velto_set_distance(cb_, none, 2)},
      {"set_mask_angle", velto_set_mask_angle(nullptr, source_, 90), velto_set_mask_angle(cb_, none, 90)},
      {"set_reverb_gain", velto_set_reverb_gain(nullptr, source_, 0.5f), velto_set_reverb_gain(cb_, none, 0.5f)},
      {"set_flag", velto_set_flag(nullptr, source_, VELTO_FLAG_REVERB, 1),
       velto_set_flag(cb_, none, VELTO_FLAG_REVERB, 1)},
      {"get_flag", velto_get_flag(nullptr, source_, VELTO_FLAG_REVERB, &on),
       velto_get_flag(cb_, none, VELTO_FLAG_REVERB, &on)},
      {"process", velto_process(nullptr, source_, block, block, block), velto_process(cb_, none, block, block, block)},
      {"destroy", velto_destroy(nullptr, source_), velto_destroy(cb_, none)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.without_module, VELTO_ERROR_NO_MODULE) << c.helper;
    EXPECT_EQ(c.without_instance, VELTO_ERROR_NULL_HANDLE) << c.helper;
  }
  EXPECT_EQ(on, 0);  // cleared, never read back as "on"

  VeltoInstance* created = source_;
  EXPECT_EQ(velto_create(nullptr, &created), VELTO_ERROR_NO_MODULE);
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(velto_create(cb_, nullptr), VELTO_ERROR_REJECTED);
}

TEST_F(SpatialAudioHelpersTest, ValuesOutsideTheirRangesAreRejectedByName) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(velto_set_position(cb_, source_, 90.0f, 90.0f), VELTO_OK);
  EXPECT_EQ(velto_set_position(cb_, source_, 90.0f, 90.5f), VELTO_ERROR_REJECTED);
  EXPECT_EQ(velto_set_position(cb_, source_, nan, 0.0f), VELTO_ERROR_REJECTED);
  EXPECT_EQ(velto_set_distance(cb_, source_, 0.3f), VELTO_OK);  // clamped to 1 m
  EXPECT_EQ(velto_set_distance(cb_, source_, nan), VELTO_ERROR_REJECTED);
  EXPECT_EQ(velto_set_mask_angle(cb_, source_, -400.0f), VELTO_OK);
  EXPECT_EQ(velto_set_reverb_gain(cb_, source_, 2.0f), VELTO_OK);  // clamped to 1
  EXPECT_EQ(velto_set_reverb_gain(cb_, source_, -0.5f), VELTO_ERROR_REJECTED);

  int on = 0;
  const auto unknown = static_cast<FeatureFlag>(3);
  EXPECT_EQ(velto_set_flag(cb_, source_, unknown, 1), VELTO_ERROR_UNKNOWN_FLAG);
  EXPECT_EQ(velto_get_flag(cb_, source_, unknown, &on), VELTO_ERROR_UNKNOWN_FLAG);
  EXPECT_EQ(velto_get_flag(cb_, source_, VELTO_FLAG_REVERB, nullptr), VELTO_ERROR_REJECTED);
  // The defaults, then a switch and its read-back.
  for (auto [flag, expected] : {std::pair{VELTO_FLAG_REVERB, 0}, {VELTO_FLAG_BLUR, 0}, {VELTO_FLAG_AIR_ABSORB, 1}}) {
    EXPECT_EQ(velto_get_flag(cb_, source_, flag, &on), VELTO_OK);
    EXPECT_EQ(on, expected) << flag;
  }
  EXPECT_EQ(velto_set_flag(cb_, source_, VELTO_FLAG_BLUR, 5), VELTO_OK);
  EXPECT_EQ(velto_get_flag(cb_, source_, VELTO_FLAG_BLUR, &on), VELTO_OK);
  EXPECT_EQ(on, 1);

  float block[VELTO_BLOCK_FRAMES] = {};
  EXPECT_EQ(velto_process(cb_, source_, block, block, nullptr), VELTO_ERROR_REJECTED);
}

// The same settings through the helpers and through records laid out by
// hand give the same output, sample for sample.
TEST_F(SpatialAudioHelpersTest, FillsEachRecordAsTheContractLaysItOut) {
  const velto::test::CallbackDriver raw(cb_);
  void* twin = raw.create();
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(velto_set_position(cb_, source_, 250.0f, -20.0f), VELTO_OK);
  EXPECT_EQ(raw.setPosition(twin, 250.0f, -20.0f), 0);
  EXPECT_EQ(velto_set_distance(cb_, source_, 3.0f), VELTO_OK);
  EXPECT_EQ(raw.setDistance(twin, 3.0f), 0);
  EXPECT_EQ(velto_set_mask_angle(cb_, source_, 60.0f), VELTO_OK);
  EXPECT_EQ(raw.setMaskAngle(twin, 60.0f), 0);
  EXPECT_EQ(velto_set_reverb_gain(cb_, source_, 0.4f), VELTO_OK);
  EXPECT_EQ(raw.setReverbGain(twin, 0.4f), 0);
  EXPECT_EQ(velto_set_flag(cb_, source_, VELTO_FLAG_REVERB, 1), VELTO_OK);
  EXPECT_EQ(raw.setFlag(twin, VELTO_FLAG_REVERB, true), 0);
  EXPECT_EQ(velto_set_flag(cb_, source_, VELTO_FLAG_AIR_ABSORB, 0), VELTO_OK);
  EXPECT_EQ(raw.setFlag(twin, VELTO_FLAG_AIR_ABSORB, false), 0);

  const std::vector<float> in = velto::test::noise(4 * VELTO_BLOCK_FRAMES, 12);
  std::vector<float> l1(VELTO_BLOCK_FRAMES), r1(VELTO_BLOCK_FRAMES), l2(VELTO_BLOCK_FRAMES), r2(VELTO_BLOCK_FRAMES);
  double energy = 0.0;
  for (int b = 0; b < 4; ++b) {
    const float* block = &in[static_cast<std::size_t>(b) * VELTO_BLOCK_FRAMES];
    ASSERT_EQ(velto_process(cb_, source_, block, l1.data(), r1.data()), VELTO_OK);
    ASSERT_EQ(raw.process(twin, block, l2.data(), r2.data()), 0);
    ASSERT_EQ(l1, l2) << b;
    ASSERT_EQ(r1, r2) << b;
    for (float v : l1) energy += static_cast<double>(v) * v;
  }
  EXPECT_GT(energy, 0.0);
  EXPECT_EQ(raw.destroy(twin), 1);
}

// What the header promises a host about distance: +infinity silences the
// direct path by itself, while the reverberation moves one smoothing step
// per distance command, so it fades only for a host that repeats it.
TEST_F(SpatialAudioHelpersTest, AnInfiniteDistanceSilencesTheDirectPathAndTheReverbFollowsOnlyRepeatedCommands) {
  // 9.6 s: each step leaves 0.01^(1/480) of the way, so 1e-4 of the direct gain remains.
  constexpr int kBlocks = 960;
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = velto::test::noise(VELTO_BLOCK_FRAMES, 21);
  // The output's RMS over the last half second, distance sent once or every block.
  auto tailRms = [&](bool reverb, bool every_block) {
    VeltoInstance* source = nullptr;
    EXPECT_EQ(velto_create(cb_, &source), VELTO_OK);
    EXPECT_EQ(velto_set_flag(cb_, source, VELTO_FLAG_REVERB, reverb), VELTO_OK);
    std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES), block(VELTO_BLOCK_FRAMES);
    double energy = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
      if (b == 0 || every_block) {
        EXPECT_EQ(velto_set_distance(cb_, source, inf), VELTO_OK);
      }
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.1f * in[i];
      EXPECT_EQ(velto_process(cb_, source, block.data(), left.data(), right.data()), VELTO_OK);
      if (b >= kBlocks - 50)
        for (std::size_t i = 0; i < left.size(); ++i) energy += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    EXPECT_EQ(velto_destroy(cb_, source), VELTO_OK);
    return std::sqrt(energy / (50.0 * 2 * VELTO_BLOCK_FRAMES));
  };
  const double reverb_once = tailRms(true, false);
  const double reverb_every_block = tailRms(true, true);
  const double dry_once = tailRms(false, false);
  EXPECT_GT(reverb_once, 1e-3);
  EXPECT_LT(dry_once, 1e-3 * reverb_once);
  EXPECT_LT(reverb_every_block, 1e-2 * reverb_once);
}

TEST(SpatialAudioHelpersText, EveryResultHasItsOwnText) {
  std::set<std::string> texts;
  for (VeltoResult r : {VELTO_OK, VELTO_ERROR_REJECTED, VELTO_ERROR_NULL_HANDLE, VELTO_ERROR_UNKNOWN_FLAG,
                        VELTO_ERROR_OUT_OF_MEMORY, VELTO_ERROR_NO_MODULE})
    texts.insert(velto_result_text(r));
  EXPECT_EQ(texts.size(), 6u);
  EXPECT_STREQ(velto_result_text(42), "unknown result");
}

}  // namespace
