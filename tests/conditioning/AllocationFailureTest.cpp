// The stages' behaviour when their heap arrays cannot be had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conditioning/BlurFilter.h"
#include "conditioning/SpectralMask.h"
#include "support/FailingAllocator.h"

namespace velto {
namespace {

constexpr int kBlock = 480;

// Builds a stage while every allocation of exactly failing_bytes fails, and
// returns what the construction printed.
template <typename Stage, typename... Args>
std::string buildFailing(std::unique_ptr<Stage>& stage, std::size_t failing_bytes, Args... args) {
  testing::internal::CaptureStdout();
  test::allocationFailure().failing_size = failing_bytes;
  stage = std::make_unique<Stage>(args...);
  test::allocationFailure().failing_size = 0;
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct MaskFailure {
  const char* member;
  std::size_t bytes;
};

void PrintTo(const MaskFailure& c, std::ostream* os) { *os << c.member; }

class SpectralMaskAllocation : public ::testing::TestWithParam<MaskFailure> {};

TEST_P(SpectralMaskAllocation, FailedArrayIsReportedByName) {
  std::unique_ptr<SpectralMask> stage;
  const std::string printed = buildFailing(stage, GetParam().bytes, 1024);
  EXPECT_EQ(printed, std::string("[ERROR]: Failed NewMem ") + GetParam().member + "\n");
  // No mask: neither a flat one to read nor an angle to set.
  EXPECT_EQ(stage->mask(), nullptr);
  stage->setMaskAngle(0.0f);
}

// output_buffer_ 480 floats, mask_ 513. A failure of one array skips the
// arrays after it, so each prints one message only. The window every stage
// shares (windows_) is built when the library loads, not here; the module's
// load test fails it.
INSTANTIATE_TEST_SUITE_P(Members, SpectralMaskAllocation,
                         ::testing::Values(MaskFailure{"output_buffer_", 480 * sizeof(float)},
                                           MaskFailure{"mask_", 513 * sizeof(float)}));

TEST(SpectralMaskAllocation, WithoutItsBuffersTheStageWritesNothing) {
  std::unique_ptr<SpectralMask> stage;
  buildFailing(stage, 480 * sizeof(float), 1024);  // output_buffer_
  const std::vector<float> input(kBlock, 1.0f);
  std::vector<float> out(kBlock, 7.0f);
  for (int b = 0; b < 3; ++b) stage->process(input.data(), out.data(), kBlock);
  EXPECT_EQ(out, std::vector<float>(kBlock, 7.0f));
}

TEST(SpectralMaskAllocation, WithoutAMaskTheStageFiltersFlat) {
  std::unique_ptr<SpectralMask> stage;
  buildFailing(stage, 513 * sizeof(float), 1024);
  const std::vector<float> input(kBlock, 1.0f);
  std::vector<float> out(kBlock);
  stage->process(input.data(), out.data(), kBlock);
  stage->process(input.data(), out.data(), kBlock);
  for (const float x : out) {
    ASSERT_GE(x, 0.998f - 1e-6f);
    ASSERT_LE(x, 1.000f + 1e-6f);
  }
}

TEST(BlurFilterAllocation, FailedKernelIsReportedAndBlocksPassUnchanged) {
  // 481 taps: the kernel is the only array of that size the stage asks for.
  std::unique_ptr<BlurFilter> stage;
  const std::string printed = buildFailing(stage, 481 * sizeof(float), 481, 50.0f);
  EXPECT_EQ(printed, "[ERROR]: Failed NewMem blur_window_\n");
  std::vector<float> block(kBlock);
  for (int i = 0; i < kBlock; ++i) block[i] = static_cast<float>(i);
  const std::vector<float> input = block;
  stage->process(block.data(), block.data(), kBlock);
  EXPECT_EQ(block, input);
}

TEST(BlurFilterAllocation, SuccessfulConstructionPrintsNothing) {
  std::unique_ptr<BlurFilter> blur;
  EXPECT_EQ(buildFailing(blur, 0, 480, 50.0f), "");
  std::unique_ptr<SpectralMask> mask;
  EXPECT_EQ(buildFailing(mask, 0, 1024), "");
}

}  // namespace
}  // namespace velto
