/*
 * Checks how generated tables reach disk and how the byte order for them is chosen. One test
 * writes small arrays through writeTable under each order and compares the file's raw bytes; the
 * other runs takeByteOrderOption over sample command lines. Both work through the global
 * gTableByteOrder, so each use puts it back to native before the next one starts.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/generators/GeneratorSupport.h"

namespace velto::data::generators {
namespace {

// Returns the bytes writeTable leaves on disk for values under the given order. The process id in
// the file name keeps test processes running at the same time off each other's file.
std::vector<unsigned char> written(std::endian order, const auto& values) {
  const auto path = std::filesystem::temp_directory_path() / ("velto-table-order-" + std::to_string(::getpid()));
  gTableByteOrder = order;
  const bool ok = writeTable(path.string().c_str(), values.data(), values.size());
  // Reset before the check and the read, so a failed write can't leave the order set for later
  // tests.
  gTableByteOrder = std::endian::native;
  EXPECT_TRUE(ok);
  std::vector<unsigned char> bytes;
  {
    // Closed before the removal, which Windows refuses for an open file.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  return bytes;
}

// A cross build's tables are written by the build machine for the target:
// each value's bytes in the target's order, floats by their bits, whichever
// order the build machine itself has.
TEST(TableByteOrder, EachValueIsWrittenInTheTargetsOrder) {
  const std::array<int16_t, 2> samples = {0x1234, -2};  // -2 is 0xfffe
  EXPECT_EQ(written(std::endian::little, samples), (std::vector<unsigned char>{0x34, 0x12, 0xfe, 0xff}));
  EXPECT_EQ(written(std::endian::big, samples), (std::vector<unsigned char>{0x12, 0x34, 0xff, 0xfe}));
  const std::array<int32_t, 1> runs = {88888};  // 0x00015b38
  EXPECT_EQ(written(std::endian::little, runs), (std::vector<unsigned char>{0x38, 0x5b, 0x01, 0x00}));
  EXPECT_EQ(written(std::endian::big, runs), (std::vector<unsigned char>{0x00, 0x01, 0x5b, 0x38}));
  // Sign 1, exponent 126 and a fraction of one half: -1.5 * 2^-1.
  const std::array<float, 1> gains = {-0.75f};  // 0xbf400000
  EXPECT_EQ(written(std::endian::little, gains), (std::vector<unsigned char>{0x00, 0x00, 0x40, 0xbf}));
  EXPECT_EQ(written(std::endian::big, gains), (std::vector<unsigned char>{0xbf, 0x40, 0x00, 0x00}));
}

TEST(TableByteOrder, TheOptionIsTakenOffTheArgumentsOrRefused) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    std::endian order;
    // Counts the program name too: three arguments become two once the option is taken off, while
    // a refused option leaves all three.
    int remaining;
  };
  const Case cases[] = {
      {{"gen", "--byte-order=big", "out.bin"}, true, std::endian::big, 2},
      {{"gen", "--byte-order=little", "out.bin"}, true, std::endian::little, 2},
      {{"gen", "out.bin"}, true, std::endian::native, 2},
      {{"gen", "--byte-order=middle", "out.bin"}, false, std::endian::native, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv;
    // These pointers reach into storage's strings, so storage must not grow or go away while argv
    // is in use.
    for (std::string& a : storage) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    char** args = argv.data();
    EXPECT_EQ(takeByteOrderOption(argc, args), c.accepted) << c.args[1];
    EXPECT_EQ(gTableByteOrder, c.order) << c.args[1];
    EXPECT_EQ(argc, c.remaining) << c.args[1];
    EXPECT_STREQ(args[0], "gen");
    // The last argument has to move down into the option's place, not just be cut off by the
    // smaller count.
    EXPECT_STREQ(args[argc - 1], "out.bin");
    // Without this the case that gives no option would see the order left by the one before it.
    gTableByteOrder = std::endian::native;
  }
}

}  // namespace
}  // namespace velto::data::generators
