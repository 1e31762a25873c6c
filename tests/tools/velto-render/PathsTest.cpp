// File names are bytes: what goes into a picture's text is made UTF-8,
// with each byte that starts no valid sequence shown as U+FFFD.
#include "Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velto::render::escapedControls;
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

// Names and paths from files reach the terminal in messages: no control
// character among them may act on it (ESC starts a sequence that moves,
// recolours or retitles; CR overwrites the line; the C1 CSI, U+009B, is ESC
// [ to many terminals).
struct ControlCase {
  const char* name;
  std::string text;
  std::string plain, quoted;  // escapedControls(text, false), (text, true)
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class EscapedControls : public ::testing::TestWithParam<ControlCase> {};

TEST_P(EscapedControls, WritesEachControlAsJsonDoes) {
  EXPECT_EQ(escapedControls(GetParam().text, false), GetParam().plain);
  EXPECT_EQ(escapedControls(GetParam().text, true), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapedControls,
    ::testing::Values(ControlCase{"Plain", "talk.wav", "talk.wav", "talk.wav"},
                      ControlCase{"Escape", "\x1b[2Jx", "\\u001b[2Jx", "\\u001b[2Jx"},
                      ControlCase{"CarriageReturnAndBell", "a\rb\a", "a\\u000db\\u0007", "a\\u000db\\u0007"},
                      ControlCase{"Delete", "a\x7f", "a\\u007f", "a\\u007f"},
                      ControlCase{"C1Csi", "a\xC2\x9B" "b", "a\\u009bb", "a\\u009bb"},
                      ControlCase{"NonBreakingSpaceIsText", "a\xC2\xA0" "b", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
                      // A message's own layout stays; in quotes it is escaped.
                      ControlCase{"LineEndAndTab", "a\nb\tc", "a\nb\tc", "a\\nb\\tc"},
                      ControlCase{"QuoteAndBackslash", "a\"\\\\", "a\"\\\\", "a\\\"\\\\\\\\"},
                      // A raw C1 byte is no UTF-8: replaced, as in a picture.
                      ControlCase{"RawC1Byte", "a\x9B" "b", "a" + kFffd + "b", "a" + kFffd + "b"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
