// The progress bar's line never reaches the terminal's last column, where it
// would wrap and scroll, and shows the seconds rendered when no total is known.
#include "ProgressBar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velto::render::ProgressBar;

class ProgressLine : public ::testing::TestWithParam<int> {};

TEST_P(ProgressLine, FitsTheTerminalWithoutWrapping) {
  const int columns = GetParam();
  for (double rendered : {0.0, 1234.5, 3600.0}) {
    for (double total : {3600.0, 0.0}) {
      const std::string line = ProgressBar::line(rendered, total, columns);
      EXPECT_LE(static_cast<int>(line.size()), columns - 1) << "'" << line << "' at " << columns << " columns";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, ProgressLine, ::testing::Values(1, 10, 20, 33, 50, 80, 200));

TEST(ProgressLine, ShowsThePercentageWhenTheTotalIsKnownAndTheSecondsWhenNot) {
  EXPECT_NE(ProgressBar::line(900.0, 3600.0, 80).find("25%"), std::string::npos);
  EXPECT_NE(ProgressBar::line(900.0, 0.0, 80).find("900.0 s rendered"), std::string::npos);
  // Wide terminals get a bar, narrow ones the figures alone.
  EXPECT_NE(ProgressBar::line(900.0, 3600.0, 80).find('#'), std::string::npos);
  EXPECT_EQ(ProgressBar::line(900.0, 3600.0, 24).find('['), std::string::npos);
}

}  // namespace
