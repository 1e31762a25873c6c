/*
 * Checks a keyed cache that builds an object on first demand, hands the same one to later callers
 * and lets it go with its last owner. The cache is reached through a static call, so tests on one
 * type share it and use different keys.
 */
#include "dsp/SharedTable.h"

#include <gtest/gtest.h>

#include <memory>

#include "dsp/RealFft.h"

namespace velto {
namespace {

struct Table {
  int key;
};

using Tables = SharedTable<Table, int>;

TEST(SharedTable, LiveOwnersShareOneObjectAndTheLastReleaseFreesIt) {
  int builds = 0;
  const auto make = [&builds] {
    ++builds;
    return std::make_shared<Table>(Table{7});
  };
  std::shared_ptr<Table> first = Tables::get(7, make);
  std::shared_ptr<Table> second = Tables::get(7, make);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(builds, 1);
  // Another key is another object.
  EXPECT_NE(Tables::get(8, make), first);
  EXPECT_EQ(builds, 2);
  // A weak pointer watches without owning, so it expires only if the cache itself keeps no owning
  // reference.
  const std::weak_ptr<Table> watch = first;
  first.reset();
  second.reset();
  EXPECT_TRUE(watch.expired());
  // Built again once nobody holds it.
  EXPECT_NE(Tables::get(7, make), nullptr);
  // One build each for 7, 8 and 7 again.
  EXPECT_EQ(builds, 3);
}

TEST(SharedTable, FailedBuildKeepsNothingAndTheNextOwnerTriesAgain) {
  EXPECT_EQ(Tables::get(9, [] { return std::shared_ptr<Table>(); }), nullptr);
  const std::shared_ptr<Table> t = Tables::get(9, [] { return std::make_shared<Table>(Table{9}); });
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->key, 9);
}

TEST(SharedTable, TransformsOfOneSizeShareTheirSetup) {
  const std::shared_ptr<PFFFT_Setup> a = sharedRealSetup(256);
  EXPECT_EQ(sharedRealSetup(256), a);
  EXPECT_NE(sharedRealSetup(1024), a);
}

}  // namespace
}  // namespace velto
