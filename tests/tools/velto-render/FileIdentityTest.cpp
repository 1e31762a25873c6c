// One answer to "is this the same file": by device and inode however the
// file is named, by the path for names not made yet, never for "-".
#include "FileIdentity.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using velto::render::FileIdentity;
using velto::render::sameFile;

// Builds a new folder with two files and both a symbolic and a hard link to the first, then
// compares names and descriptors within it. The names new.wav, other.wav and missing.wav are never
// created, so the answers for absent files are covered too. SetUp makes the folder that at()
// builds its paths from, and TearDown deletes it with its contents.
class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velto-identity.XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer, and dir_ can be
    // set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "a.wav") << "a";
    std::ofstream(dir_ / "b.wav") << "b";
    fs::create_symlink("a.wav", dir_ / "link.wav");
    fs::create_hard_link(dir_ / "a.wav", dir_ / "hard.wav");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(FileIdentityTest, NamesOfOneFileAgreeAndOthersDoNot) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : {Case{"a.wav", "a.wav", true}, Case{"a.wav", "link.wav", true}, Case{"a.wav", "hard.wav", true},
                        Case{"a.wav", "b.wav", false}, Case{"new.wav", "./new.wav", true},
                        Case{"new.wav", "other.wav", false}, Case{"a.wav", "new.wav", false}}) {
    EXPECT_EQ(sameFile(at(c.a), at(c.b)), c.same) << c.a << " and " << c.b;
  }
  EXPECT_FALSE(sameFile("-", "-"));
}

TEST_F(FileIdentityTest, APathAndItsOpenDescriptorAreOneFileAndALinkIsNotItsTarget) {
  const int fd = ::open(at("a.wav").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileIdentity::ofDescriptor(fd), FileIdentity::ofPath(at("link.wav")));
  // ofPath follows the link to a.wav, while ofLink describes the link itself.
  EXPECT_NE(FileIdentity::ofLink(at("link.wav")), FileIdentity::ofPath(at("link.wav")));
  EXPECT_EQ(FileIdentity::ofPath(at("missing.wav")), std::nullopt);
  ::close(fd);
}

}  // namespace
