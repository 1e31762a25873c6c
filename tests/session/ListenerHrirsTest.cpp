#include "session/ListenerHrirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/hrir/SofaSet.h"
#include "support/SofaReading.h"

namespace velto::session {
namespace {

std::string setPath(const std::string& name) {
  const char* folder = std::getenv("VELTO_SOFA_SETS");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// One set per file: asked for again while held, a file gives the same set
// (by any path to it), another file its own; a file changed since gives a
// new one.
TEST(ListenerHrirsTest, AFileHeldIsMadeOnceAndSharedByEveryAsker) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const ListenerHrirs first = listenerHrirs(setPath("coarse-10deg.sofa"));
  ASSERT_TRUE(first.set);
  EXPECT_EQ(first.file, setPath("coarse-10deg.sofa"));
  EXPECT_EQ(first.grid.rfind("612 directions", 0), 0u);
  const ListenerHrirs again = listenerHrirs(setPath("./coarse-10deg.sofa"));
  EXPECT_EQ(again.set, first.set);
  EXPECT_EQ(again.grid, first.grid);
  const ListenerHrirs other = listenerHrirs(setPath("upper-hemisphere.sofa"));
  EXPECT_NE(other.set, first.set);

  // The same name, other contents: a copy of another set put in its place.
  const std::string changing = setPath("changing.sofa");
  // Removed before each copy: mingw's copy_file refuses to overwrite under wine.
  std::filesystem::remove(changing);
  std::filesystem::copy_file(setPath("coarse-10deg.sofa"), changing);
  const ListenerHrirs before = listenerHrirs(changing);
  std::filesystem::remove(changing);
  std::filesystem::copy_file(setPath("upper-hemisphere.sofa"), changing);
  std::filesystem::last_write_time(changing, std::filesystem::last_write_time(changing) + std::chrono::seconds(2));
  const ListenerHrirs after = listenerHrirs(changing);
  EXPECT_NE(after.set, before.set);
  EXPECT_EQ(after.grid, other.grid);
}

// A bad file throws with the file and the fault, and what the caller held
// is untouched: the previous set stays in use.
TEST(ListenerHrirsTest, ABadFileLeavesTheSetInUseAsItWas) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  const ListenerHrirs in_use = listenerHrirs(setPath("coarse-10deg.sofa"));
  const long holders = in_use.set.use_count();
  EXPECT_THROW(listenerHrirs(setPath("nan-taps.sofa")), data::hrir::SofaError);
  EXPECT_THROW(listenerHrirs(setPath("missing.sofa")), data::hrir::SofaError);
  EXPECT_EQ(in_use.set.use_count(), holders);
  EXPECT_EQ(listenerHrirs(setPath("coarse-10deg.sofa")).set, in_use.set);
}

}  // namespace
}  // namespace velto::session
