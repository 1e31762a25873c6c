// The WAV header velto-render writes itself: float with the format chunk's
// extension size and a "fact" chunk, PCM as plain as libsndfile's, and on a
// pipe the length readers take as unknown.
#include "WavHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using velto::render::kWavUnknownLength;
using velto::render::SampleFormat;
using velto::render::wavHeader;

uint32_t le(const std::vector<unsigned char>& h, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | h.at(at + static_cast<size_t>(i));
  return v;
}
std::string text(const std::vector<unsigned char>& h, size_t at) { return std::string(h.begin() + at, h.begin() + at + 4); }

struct HeaderCase {
  const char* name;
  SampleFormat samples;
  std::optional<uint64_t> frames;
  // Recipe: 12 (RIFF, WAVE) + 8 + format bytes (16 PCM, 18 float) + 12 for
  // "fact" (float of known length) + 8 (data).
  size_t header_bytes;
  uint16_t tag;  // 1 PCM, 3 IEEE float
  uint16_t bits;
  uint32_t data_bytes;  // frames x 2 channels x bytes per sample, or the unknown marker
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, LaysOutItsChunksWithTheSizesTheyHold) {
  const HeaderCase& c = GetParam();
  const std::vector<unsigned char> h = wavHeader(c.samples, c.frames);
  ASSERT_EQ(h.size(), c.header_bytes);
  EXPECT_EQ(text(h, 0), "RIFF");
  EXPECT_EQ(le(h, 4, 4), c.header_bytes - 8 + c.data_bytes);
  EXPECT_EQ(text(h, 8), "WAVE");
  EXPECT_EQ(text(h, 12), "fmt ");
  const uint32_t format_bytes = le(h, 16, 4);
  EXPECT_EQ(format_bytes, c.tag == 3 ? 18u : 16u);
  EXPECT_EQ(le(h, 20, 2), c.tag);
  EXPECT_EQ(le(h, 22, 2), 2u);                         // channels
  EXPECT_EQ(le(h, 24, 4), 48000u);                     // rate
  EXPECT_EQ(le(h, 28, 4), 48000u * 2 * c.bits / 8);    // bytes per second
  EXPECT_EQ(le(h, 32, 2), 2u * c.bits / 8);            // bytes per frame
  EXPECT_EQ(le(h, 34, 2), c.bits);
  if (format_bytes == 18) {
    EXPECT_EQ(le(h, 36, 2), 0u) << "the extension's size: none follows";
  }
  size_t at = 20 + format_bytes;
  if (c.tag == 3 && c.frames) {
    EXPECT_EQ(text(h, at), "fact");
    EXPECT_EQ(le(h, at + 4, 4), 4u);
    EXPECT_EQ(le(h, at + 8, 4), *c.frames);
    at += 12;
  }
  EXPECT_EQ(text(h, at), "data");
  EXPECT_EQ(le(h, at + 4, 4), c.data_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavHeader,
    ::testing::Values(HeaderCase{"FloatFile", SampleFormat::kFloat32, 1000, 58, 3, 32, 8000},
                      HeaderCase{"Pcm16File", SampleFormat::kPcm16, 1000, 44, 1, 16, 4000},
                      HeaderCase{"Pcm24File", SampleFormat::kPcm24, 1000, 44, 1, 24, 6000},
                      HeaderCase{"FloatPipe", SampleFormat::kFloat32, std::nullopt, 46, 3, 32, kWavUnknownLength},
                      HeaderCase{"Pcm16Pipe", SampleFormat::kPcm16, std::nullopt, 44, 1, 16, kWavUnknownLength},
                      // 4 hours of float stereo is 5.5 GB: more than 32 bits can say.
                      HeaderCase{"FloatTooLongToSay", SampleFormat::kFloat32, uint64_t{691200000}, 58, 3, 32,
                                 kWavUnknownLength}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
