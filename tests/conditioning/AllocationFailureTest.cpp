// The stages' behaviour when their heap arrays cannot be had: not built,
// the array named for the module's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "conditioning/BlurFilter.h"
#include "conditioning/SpectralMask.h"
#include "dsp/AllocationFailure.h"
#include "support/FailingAllocator.h"

namespace velto {
namespace {

// Builds a stage while every allocation of exactly failing_bytes fails, and
// returns what the construction printed; failed_member: the array an
// AllocationFailure named ("" none).
template <typename Stage, typename... Args>
std::string buildFailing(std::unique_ptr<Stage>& stage, std::size_t failing_bytes, std::string& failed_member,
                         Args... args) {
  testing::internal::CaptureStdout();
  test::allocationFailure().failing_size = failing_bytes;
  try {
    stage = std::make_unique<Stage>(args...);
  } catch (const AllocationFailure& failure) {
    failed_member = failure.member();
  }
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

// The stage is not built; the exception names the array for the module's
// message, which the stage leaves to the callback.
TEST_P(SpectralMaskAllocation, FailedArrayThrowsItsNameAndPrintsNothing) {
  std::unique_ptr<SpectralMask> stage;
  std::string member;
  const std::string printed = buildFailing(stage, GetParam().bytes, member);
  EXPECT_EQ(member, GetParam().member);
  EXPECT_EQ(stage, nullptr);
  EXPECT_EQ(printed, "");
}

// output_buffer_ 480 floats, mask_ 513. The window every stage shares
// (windows_) is built when the library loads, not here; the module's load
// test fails it.
INSTANTIATE_TEST_SUITE_P(Members, SpectralMaskAllocation,
                         ::testing::Values(MaskFailure{"output_buffer_", 480 * sizeof(float)},
                                           MaskFailure{"mask_", 513 * sizeof(float)}));

TEST(BlurFilterAllocation, FailedKernelThrowsItsNameAndPrintsNothing) {
  // 481 taps: the kernel is the only array of that size the stage asks for.
  std::unique_ptr<BlurFilter> stage;
  std::string member;
  const std::string printed = buildFailing(stage, 481 * sizeof(float), member, 481, 50.0f);
  EXPECT_EQ(member, "blur_window_");
  EXPECT_EQ(stage, nullptr);
  EXPECT_EQ(printed, "");
}

TEST(BlurFilterAllocation, SuccessfulConstructionPrintsNothing) {
  std::string member;
  std::unique_ptr<BlurFilter> blur;
  EXPECT_EQ(buildFailing(blur, 0, member, 480, 50.0f), "");
  std::unique_ptr<SpectralMask> mask;
  EXPECT_EQ(buildFailing(mask, 0, member), "");
  EXPECT_EQ(member, "");
}

}  // namespace
}  // namespace velto
