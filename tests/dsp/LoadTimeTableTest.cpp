/*
 * Checks that a load-time table is built once through its type's static build(), that its readers
 * share the one object, and that a build that throws leaves them with null. The last test looks
 * for the same sharing in the FFT setups and crossfade windows, by comparing pointers.
 */
#include "dsp/LoadTimeTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "dsp/CrossfadeWindow.h"
#include "dsp/RealFft.h"

namespace velto {
namespace {

// Counts builds over the whole process, so a second test using Counted would share both the table
// and this count.
int g_builds = 0;

struct Counted {
  int value;
  static std::shared_ptr<const Counted> build() {
    ++g_builds;
    return std::make_shared<const Counted>(Counted{7});
  }
};

struct Unbuildable {
  // load() must turn this exception into false rather than let it out.
  static std::shared_ptr<const Unbuildable> build() { throw std::bad_alloc(); }
};

TEST(LoadTimeTable, BuiltOnceAndSharedByEveryReader) {
  // get() before any load() is a static initialiser that ran first.
  const std::shared_ptr<const Counted> first = LoadTimeTable<Counted>::get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(LoadTimeTable<Counted>::load());
  EXPECT_EQ(LoadTimeTable<Counted>::get(), first);
  EXPECT_EQ(g_builds, 1);
  EXPECT_EQ(first->value, 7);
  // The library's reference and this one.
  EXPECT_EQ(first.use_count(), 2);
}

TEST(LoadTimeTable, AFailedBuildLeavesEveryReaderWithoutAndIsNotRetried) {
  EXPECT_FALSE(LoadTimeTable<Unbuildable>::load());
  EXPECT_EQ(LoadTimeTable<Unbuildable>::get(), nullptr);
  // Retrying outside the library's loading could race another thread's first reader.
  EXPECT_FALSE(LoadTimeTable<Unbuildable>::load());
}

TEST(LoadTimeTable, TheEngineSizesShareTheLoadedSetupOthersOwnTheirs) {
  const std::shared_ptr<PFFFT_Setup> a = sharedRealSetup(256);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(sharedRealSetup(256), a);
  EXPECT_NE(sharedRealSetup(1024), a);
  EXPECT_EQ(sharedRealSetup(1024), sharedRealSetup(1024));
  // Both temporaries live until the comparison ends, so different addresses do mean two separate
  // setups.
  EXPECT_NE(sharedRealSetup(64), sharedRealSetup(64));

  const std::shared_ptr<const float> w = sharedCrossfadeWindow(512, 256);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(sharedCrossfadeWindow(512, 256), w);
  const std::shared_ptr<const float> other = sharedCrossfadeWindow(256, 128);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, sharedCrossfadeWindow(256, 128));
  // A window built for one caller must still hold the values the formula gives.
  EXPECT_EQ(other.get()[3], crossfadeWindowAt(3, 256));
}

}  // namespace
}  // namespace velto
