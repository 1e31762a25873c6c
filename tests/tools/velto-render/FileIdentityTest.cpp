// One answer to "is this the same file": by device and inode however the
// file is named, by the path for names not made yet, never for "-".
#include "FileIdentity.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using velto::render::FileIdentity;
using velto::render::sameFile;

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder of its own (mkdtemp is POSIX's).
    std::random_device random;
    do dir_ = fs::temp_directory_path() / ("velto-identity." + std::to_string(random()));
    while (!fs::create_directory(dir_));
    std::ofstream(dir_ / "a.wav") << "a";
    std::ofstream(dir_ / "b.wav") << "b";
    // Windows' C++ library makes no symlinks (and Windows only with a
    // privilege): there the cases through one are left out.
    std::error_code error;
    fs::create_symlink("a.wav", dir_ / "link.wav", error);
    symlinks_ = !error;
    fs::create_hard_link(dir_ / "a.wav", dir_ / "hard.wav");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
  bool symlinks_ = false;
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
    if (!symlinks_ && std::string(c.b) == "link.wav") continue;
    EXPECT_EQ(sameFile(at(c.a), at(c.b)), c.same) << c.a << " and " << c.b;
  }
  EXPECT_FALSE(sameFile("-", "-"));
}

TEST_F(FileIdentityTest, APathAndItsOpenDescriptorAreOneFileAndALinkIsNotItsTarget) {
  const int fd = ::open(at("a.wav").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileIdentity::ofDescriptor(fd), FileIdentity::ofPath(at(symlinks_ ? "link.wav" : "hard.wav")));
  EXPECT_NE(FileIdentity::ofDescriptor(fd), FileIdentity::ofPath(at("b.wav")));
  if (symlinks_) {
    EXPECT_NE(FileIdentity::ofLink(at("link.wav")), FileIdentity::ofPath(at("link.wav")));
  }
  EXPECT_EQ(FileIdentity::ofPath(at("missing.wav")), std::nullopt);
  ::close(fd);
}

}  // namespace
