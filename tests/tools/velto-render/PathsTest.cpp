// File names are bytes: what goes into a picture's text is made UTF-8,
// with each byte that starts no valid sequence shown as U+FFFD.
#include "Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velto::render::printableName;

struct NameCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class PrintableName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PrintableName, KeepsValidUtf8AndReplacesEachBadByte) { EXPECT_EQ(printableName(GetParam().bytes), GetParam().shown); }

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableName,
    ::testing::Values(NameCase{"Ascii", "talk.wav", "talk.wav"},
                      NameCase{"ValidTwoThreeAndFourBytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7",
                               "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7"},
                      NameCase{"Latin1Byte", "caf\xE9.wav", "caf" + kFffd + ".wav"},
                      NameCase{"LoneContinuation", "a\x80z", "a" + kFffd + "z"},
                      NameCase{"TruncatedAtTheEnd", "a\xE2\x82", "a" + kFffd + kFffd},
                      NameCase{"OverlongSlash", "\xC0\xAF", kFffd + kFffd},
                      NameCase{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                      NameCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
