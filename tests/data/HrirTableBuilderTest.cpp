#include "data/hrir/HrirTableBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/HrirTable.h"
#include "support/SofaReading.h"

namespace velto::data::hrir {
namespace {

// The set the build baked, built again at run time from its file and from
// its contents in memory: the built-in table, byte for byte.
TEST(HrirTableBuilderTest, TheBakedSetBuildsTheBuiltInTableByteForByte) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const std::vector<char> contents = SofaSet::readFile(VELTO_HRIR_SOFA_PATH);
  for (const HrirTable& table : {buildHrirTableFromFile(VELTO_HRIR_SOFA_PATH),
                                 buildHrirTable(contents.data(), contents.size(), "baked.sofa")}) {
    ASSERT_EQ(table.responses.size(), static_cast<std::size_t>(kHrirCount) * kHrirRecordSamples);
    ASSERT_EQ(table.cell_runs.size(), static_cast<std::size_t>(kHrirCellRunsLength));
    EXPECT_TRUE(std::equal(table.responses.begin(), table.responses.end(), kHrirResponses));
    EXPECT_TRUE(std::equal(table.cell_runs.begin(), table.cell_runs.end(), kHrirCellRuns));
  }
}

}  // namespace
}  // namespace velto::data::hrir
