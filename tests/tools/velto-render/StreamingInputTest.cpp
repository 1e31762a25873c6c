// velto-render reads every input as a stream: memory stays bounded whatever
// the length or the header's claim, pipes work both ways with the same
// samples as files, a file shared by several sources is read once, a file
// cut short says so, a rate too low to be true is refused, and a resampler
// that gives fewer frames than are due fails the run.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Renderer.h"
#include "ToolHarness.h"

namespace {

using namespace velto_render_test;
using velto::render::kDirectTailFrames;

// The resident-memory goal for any input, in KiB (64 MiB).
constexpr long kMemoryBoundKiB = 64 * 1024;

// Sanitizers multiply memory and time: there the long input is shorter and
// memory is not measured. Emulated (a cross build under qemu-user) the hour
// takes 391 s, so ten minutes stand for it; the address-space limit there
// bounds the emulator's own mappings, and the program's allocations do not
// fail under it.
#if VELTO_RENDER_TEST_SANITIZED
constexpr int kLongInputSeconds = 600;
constexpr bool kMeasuresMemory = false;
constexpr bool kLimitsAddressSpace = false;
constexpr const char* kNoLimitReason = "sanitizers reserve more address space than the limit";
#elif VELTO_TEST_EMULATED
constexpr int kLongInputSeconds = 600;
constexpr bool kMeasuresMemory = true;
constexpr bool kLimitsAddressSpace = false;
constexpr const char* kNoLimitReason =
    "emulated: under qemu-user RLIMIT_AS limits the emulator's mappings, not the program's allocations";
#else
constexpr int kLongInputSeconds = 3600;
constexpr bool kMeasuresMemory = true;
constexpr bool kLimitsAddressSpace = true;
constexpr const char* kNoLimitReason = "";
#endif

class StreamingInput : public ToolTest {};

void put(std::string& bytes, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A 16-bit PCM WAV header whose sizes say data_bytes (0xFFFFFFFF: unknown).
std::string wavHeader(int rate, int channels, uint32_t data_bytes) {
  std::string h = "RIFF";
  put(h, data_bytes == 0xFFFFFFFFu ? data_bytes : data_bytes + 36u, 4);
  h += "WAVEfmt ";
  put(h, 16, 4);
  put(h, 1, 2);
  put(h, static_cast<uint64_t>(channels), 2);
  put(h, static_cast<uint64_t>(rate), 4);
  put(h, static_cast<uint64_t>(rate) * 2u * static_cast<uint64_t>(channels), 4);
  put(h, 2u * static_cast<uint64_t>(channels), 2);
  put(h, 16, 2);
  h += "data";
  put(h, data_bytes, 4);
  return h;
}

void writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

TEST_F(StreamingInput, AnHourLongInputRendersWithinBoundedMemory) {
  if (kLongInputSeconds < 3600) std::printf("the long input is %d s in this build (an hour natively)\n", kLongInputSeconds);
  // Stereo at 44.1 kHz, so each sample is mixed down and resampled.
  const int rate = 44100, seconds = kLongInputSeconds;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path("hour.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> second(2 * static_cast<size_t>(rate));
  uint32_t state = 7;
  for (short& x : second) x = static_cast<short>((state = state * 1664525u + 1013904223u) >> 20);
  for (int s = 0; s < seconds; ++s) sf_writef_short(f, second.data(), rate);
  sf_close(f);

  const ToolRun r = run({"hour.wav", "-o", "/dev/null"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(std::to_string(seconds) + ".0"), std::string::npos) << "the whole input is rendered: " << r.out;
  if (kMeasuresMemory) {
    EXPECT_LT(r.max_rss_kib, kMemoryBoundKiB);
  }
  RecordProperty("max_rss_kib", std::to_string(r.max_rss_kib));
}

struct ClaimCase {
  const char* name;
  int format;          // SF_FORMAT_WAV or SF_FORMAT_FLAC
  int channels;
  double claimed_s;    // what the header says
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class HeaderClaim : public StreamingInput, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(HeaderClaim, ATinyFileClaimingHoursIsReadAsWhatItHolds) {
  const ClaimCase& c = GetParam();
  const size_t held_frames = kRate / 10;
  const uint64_t claimed_frames = static_cast<uint64_t>(c.claimed_s * kRate);
  if (c.format == SF_FORMAT_WAV) {
    const uint64_t claimed_bytes = claimed_frames * 2u * static_cast<uint64_t>(c.channels);
    ASSERT_LT(claimed_bytes, 0xFFFFFFFFu) << "a WAV header cannot say it";
    writeText("claim.wav", wavHeader(kRate, c.channels, static_cast<uint32_t>(claimed_bytes)) +
                               std::string(held_frames * 2u * static_cast<size_t>(c.channels), '\0'));
  } else {
    writeAudio("claim.wav", kRate, c.channels,
               std::vector<float>(held_frames * static_cast<size_t>(c.channels), 0.0f),
               SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // STREAMINFO's 36-bit sample count: the low 4 bits of byte 21 and bytes 22 to 25.
    std::string bytes = slurp(path("claim.wav"));
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    bytes[21] = static_cast<char>((bytes[21] & 0xF0) | ((claimed_frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<char>(claimed_frames >> (8 * (3 - i)));
    writeText("claim.wav", bytes);
  }
  const ToolRun r = run({"claim.wav", "-o", "out.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("claim.wav: truncated"), std::string::npos) << r.err;
  if (kMeasuresMemory) {
    EXPECT_LT(r.max_rss_kib, kMemoryBoundKiB);
  }
  EXPECT_LT(read("out.wav").frames(), static_cast<size_t>(kRate));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderClaim,
                         ::testing::Values(ClaimCase{"WavOfFourHours", SF_FORMAT_WAV, 1, 4 * 3600.0},
                                           ClaimCase{"WavOfAnHourOfEightChannels", SF_FORMAT_WAV, 8, 3600.0},
                                           ClaimCase{"FlacOfFourHoursOfEightChannels", SF_FORMAT_FLAC, 8,
                                                     4 * 3600.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets a FLAC file's STREAMINFO sample rate: 20 bits from byte 18.
void claimFlacRate(std::string& bytes, uint32_t rate) {
  bytes[18] = static_cast<char>(rate >> 12);
  bytes[19] = static_cast<char>(rate >> 4);
  bytes[20] = static_cast<char>((bytes[20] & 0x0F) | ((rate & 0x0F) << 4));
}

struct RateCase {
  const char* name;
  int format;     // SF_FORMAT_WAV, or SF_FORMAT_FLAC written at 48 kHz and its header's rate changed
  int rate;       // what the header says
  bool accepted;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class InputRate : public StreamingInput, public ::testing::WithParamInterface<RateCase> {};

// At 1 Hz a 14 KB WAV once rendered an hour (1.38 GB), and a FLAC claiming
// 1 Hz rendered 51,124 of its 2,646,000 seconds and exited 0.
TEST_P(InputRate, BelowTheLowestIsRefusedInOneLineAndTheLowestRendersEveryFrame) {
  const RateCase& c = GetParam();
  constexpr size_t kHeldFrames = 16;  // a refusal missed still renders in seconds
  const std::vector<float> samples = noise(kHeldFrames);
  if (c.format == SF_FORMAT_FLAC) {
    writeAudio("in.audio", kRate, 1, samples, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string bytes = slurp(path("in.audio"));
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    claimFlacRate(bytes, static_cast<uint32_t>(c.rate));
    writeText("in.audio", bytes);
  } else {
    writeAudio("in.audio", c.rate, 1, samples);
  }
  const std::vector<std::string> before = files();
  const ToolRun r = run({"in.audio", "-o", "out.wav"});
  if (!c.accepted) {
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "velto-render: error: in.audio: " + std::to_string(c.rate) +
                         " Hz is below the lowest rate read, 4000 Hz\n");
    EXPECT_EQ(files(), before);
    return;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read("out.wav").frames(), kHeldFrames * kRate / static_cast<size_t>(c.rate) + kDirectTailFrames);
}

INSTANTIATE_TEST_SUITE_P(Cases, InputRate,
                         ::testing::Values(RateCase{"WavAt1Hz", SF_FORMAT_WAV, 1, false},
                                           RateCase{"WavAt3999Hz", SF_FORMAT_WAV, 3999, false},
                                           RateCase{"FlacClaiming1Hz", SF_FORMAT_FLAC, 1, false},
                                           RateCase{"WavAt4000Hz", SF_FORMAT_WAV, 4000, true},
                                           RateCase{"FlacClaiming4000Hz", SF_FORMAT_FLAC, 4000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ResamplerStopsShort : public StreamingInput, public ::testing::WithParamInterface<bool> {};

// A converter that gives half a second of the second due (see
// ResamplerStopsShort.c): the run fails, and no output appears, nameless or
// under a temporary name.
TEST_P(ResamplerStopsShort, FailsTheRunAndLeavesNothing) {
  const bool nameless = GetParam();
  writeAudio("in.wav", 44100, 1, noise(44100));
  const std::vector<std::string> before = files();
  RunSetup setup;
  setup.env.push_back(std::string("LD_PRELOAD=") + VELTO_RESAMPLER_STOPS_SHORT +
                      (nameless ? "" : ":" VELTO_NO_NAMELESS_FILES));
  const ToolRun r = run({"in.wav", "-o", "out.wav"}, setup);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("velto-render: error: in.wav: resampling failed: it gave 24000 of the 48000 frames due at "
                       "48000 Hz\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Folders, ResamplerStopsShort, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Nameless" : "NamedTemporary"); });

class CutShort : public StreamingInput, public ::testing::WithParamInterface<bool> {};

TEST_P(CutShort, IsRenderedAsFarAsItGoesWithANotice) {
  const bool piped = GetParam();
  writeAudio("whole.wav", kRate, 1, noise(kRate));
  const std::string bytes = slurp(path("whole.wav"));
  const std::string cut = bytes.substr(0, bytes.size() - kRate);  // half the 16-bit samples gone
  writeText("cut.wav", cut);
  RunSetup setup;
  if (piped) setup.feed_stdin = [&](int fd) { writeAll(fd, cut); };
  const ToolRun r = run({piped ? "-" : "cut.wav", "-o", "out.wav"}, setup);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string name = piped ? "standard input" : "cut.wav";
  EXPECT_NE(r.err.find(name + ": truncated: its header promises 1.00 s, the file holds 0.50 s"), std::string::npos)
      << r.err;
  EXPECT_EQ(read("out.wav").frames(), static_cast<size_t>(kRate / 2 + kDirectTailFrames));
}

INSTANTIATE_TEST_SUITE_P(Routes, CutShort, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Piped" : "File"); });

struct PipeCase {
  const char* name;
  bool input_piped;     // else standard input is the file itself
  bool unknown_length;  // the piped header announces no length, as a streaming writer's does
  bool output_piped;    // else standard output is a file
  const char* type = "wav";
  const char* input_type = "wav";  // FLAC's decoder seeks: standard input is spooled to a file first
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipeRoundTrip : public StreamingInput, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeRoundTrip, GivesTheSameSamplesAsTheFileRoute) {
  const PipeCase& c = GetParam();
  const int rate = 44100, frames = rate / 2;
  const std::vector<float> interleaved = noise(2 * static_cast<size_t>(frames));
  const bool flac_in = std::string(c.input_type) == "flac";
  const std::string in_file = std::string("in.") + c.input_type;
  writeAudio(in_file, rate, 2, interleaved,
             flac_in ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string file_out = std::string("file.") + c.type;
  const ToolRun by_file = run({in_file, "-o", file_out});
  ASSERT_EQ(by_file.exit_code, 0) << by_file.err;

  const std::string in_bytes = slurp(path(in_file));
  RunSetup setup;
  if (c.input_piped && flac_in) {
    // Less than the magic first, so that it is recognised across writes.
    setup.feed_stdin = [&](int fd) {
      writeAll(fd, in_bytes.substr(0, 3));
      writeAll(fd, in_bytes.substr(3));
    };
  } else if (c.input_piped) {
    setup.feed_stdin = [&](int fd) {
      // The header is always 44 bytes here (libsndfile's plain WAV).
      writeAll(fd, c.unknown_length ? wavHeader(rate, 2, 0xFFFFFFFFu) + in_bytes.substr(44) : in_bytes);
    };
  } else {
    setup.stdin_path = in_file;
  }
  const fs::path fifo = dir_.string() + ".stdout";
  std::thread reader;
  if (c.output_piped) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    setup.stdout_path = fifo.string();
    reader = std::thread([&] { writeText("piped.wav", slurp(fifo)); });
  } else {
    setup.stdout_path = "piped.wav";
  }
  const ToolRun by_pipe = run({"-", "-o", "-", "--type", c.type}, setup);
  if (reader.joinable()) reader.join();
  fs::remove(fifo);
  ASSERT_EQ(by_pipe.exit_code, 0) << by_pipe.err;
  EXPECT_NE(by_pipe.err.find("standard output: "), std::string::npos) << "summary on standard error: " << by_pipe.err;
  if (flac_in && c.input_piped) {
    EXPECT_NE(by_pipe.err.find("standard input: FLAC is read whole into a temporary file first"), std::string::npos)
        << by_pipe.err;
  }

  if (std::string(c.type) == "flac") {
    // Byte for byte the file's stream but for STREAMINFO's fields known only
    // at the end (frame sizes, sample count, checksum: up to byte 42).
    const std::string file_bytes = slurp(path(file_out)), piped_bytes = slurp(path("piped.wav"));
    ASSERT_EQ(file_bytes.size(), piped_bytes.size());
    EXPECT_TRUE(file_bytes.substr(42) == piped_bytes.substr(42)) << "the pipe's stream carries stray bytes";
  }
  const Stereo a = read(file_out), b = read("piped.wav");
  ASSERT_EQ(a.frames(), b.frames());
  for (size_t i = 0; i < a.frames(); ++i) {
    ASSERT_EQ(a.left[i], b.left[i]) << "frame " << i;
    ASSERT_EQ(a.right[i], b.right[i]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeRoundTrip,
                         ::testing::Values(PipeCase{"FileInFileOut", false, false, false},
                                           PipeCase{"PipeIn", true, false, false},
                                           PipeCase{"PipeOfUnknownLengthIn", true, true, false},
                                           PipeCase{"PipeOut", false, false, true},
                                           PipeCase{"PipeInPipeOut", true, true, true},
                                           // FLAC's encoder seeks back at the end to fill in its
                                           // header; on a pipe the stream must stay clean without.
                                           PipeCase{"FlacPipeOut", false, false, true, "flac"},
                                           // libsndfile's FLAC decoder loses sync on a pipe.
                                           PipeCase{"FlacPipeIn", true, false, false, "wav", "flac"},
                                           PipeCase{"FlacPipeInPipeOut", true, false, true, "wav", "flac"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamingInput, SourcesPlayingOneFileReadItOnce) {
  // A FIFO can be read only once: three sources of it render only if it is
  // opened once, and must sound as three sources of a plain file do.
  writeAudio("in.wav", kRate, 1, noise(kRate));
  const std::string scene = R"({"sources": [
      {"file": "%", "keyframes": [{"time": 0, "azimuth": 60}]},
      {"file": "%", "start": 0.25, "gain_db": -3, "keyframes": [{"time": 0, "azimuth": 300}]},
      {"file": "%", "start": 1.5, "keyframes": [{"time": 0, "azimuth": 180}]}]})";
  auto with = [&](const std::string& file) {
    std::string s = scene;
    for (size_t at; (at = s.find('%')) != std::string::npos;) s.replace(at, 1, file);
    return s;
  };
  writeText("file.json", with("in.wav"));
  writeText("fifo.json", with("in.fifo"));
  ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0644), 0);
  const ToolRun by_file = run({"--scene", "file.json", "-o", "file.wav"});
  ASSERT_EQ(by_file.exit_code, 0) << by_file.err;
  const std::string bytes = slurp(path("in.wav"));
  std::thread writer([&] {
    std::ofstream fifo(path("in.fifo"), std::ios::binary);
    fifo << bytes;
  });
  const ToolRun by_fifo = run({"--scene", "fifo.json", "-o", "fifo.wav"});
  writer.join();
  ASSERT_EQ(by_fifo.exit_code, 0) << by_fifo.err;
  const Stereo a = read("file.wav"), b = read("fifo.wav");
  ASSERT_EQ(a.frames(), b.frames());
  for (size_t i = 0; i < a.frames(); ++i) ASSERT_EQ(a.left[i], b.left[i]) << "frame " << i;
}

TEST_F(StreamingInput, RunningOutOfMemoryIsAClearErrorThatLeavesNothing) {
  if (!kLimitsAddressSpace) GTEST_SKIP() << kNoLimitReason;
  // Four million keyframes (32 bytes each once read) need more than the
  // 160 MiB allowed; a scene is the one input whose size memory follows.
  std::string scene = R"({"sources": [{"signal": "noise", "duration": 1, "keyframes": [)";
  char keyframe[48];
  for (int i = 0; i < 4000000; ++i) {
    std::snprintf(keyframe, sizeof keyframe, "%s{\"time\":%d.%03d}", i > 0 ? "," : "", i / 1000, i % 1000);
    scene += keyframe;
  }
  writeText("huge.json", scene + "]}]}");
  const std::vector<std::string> before = files();
  RunSetup setup;
  setup.address_space_limit = rlim_t{160} << 20;
  const ToolRun r = run({"--scene", "huge.json", "-o", "out.wav"}, setup);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "velto-render: error: out of memory\n");
  EXPECT_EQ(files(), before);
}

// Each of 100,000 keyframes draws a warning, two kinds in turn: the first
// five of each kind are shown, then one line counts the rest of it. A
// million such keyframes once printed 1,000,001 lines (241 MB) and peaked
// at 305 MB; the warnings not shown must cost no memory either.
TEST_F(StreamingInput, KeyframesWarningAlikeShowFiveOfEachKindAndCountTheRest) {
  constexpr int kKeyframes = 100000;
  const auto scene = [](bool warned) {
    std::string text = R"({"sources": [{"signal": "noise", "duration": 1, "keyframes": [)";
    char keyframe[128];
    for (int i = 0; i < kKeyframes; ++i) {
      // Warned: 0 then 360 is no turn at all, and blur on every other keyframe silences the reverb.
      std::snprintf(keyframe, sizeof keyframe,
                    R"(%s{"time":%d.%03d,"azimuth":%d,"reverb":true,"reverb_gain":0.5,"blur":%s})", i > 0 ? "," : "",
                    i / 1000, i % 1000, i % 2 == 0 ? 0 : warned ? 360 : 1, warned && i % 2 == 0 ? "true" : "false");
      text += keyframe;
    }
    return text + "]}]}";
  };
  writeText("warned.json", scene(true));
  writeText("plain.json", scene(false));
  const ToolRun plain = run({"--scene", "plain.json", "-o", "plain.wav"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(plain.err, "");
  const ToolRun r = run({"--scene", "warned.json", "-o", "warned.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  std::vector<std::string> lines;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u) << r.err.substr(0, 2000);
  int still = 0, lost = 0;
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(lines[i].rfind("velto-render: warning: warned.json:1:", 0), 0u) << lines[i];
    still += lines[i].find("is the same direction, so the source stands still") != std::string::npos;
    lost += lines[i].find("blur switches the reverb off") != std::string::npos;
  }
  EXPECT_EQ(still, 5);
  EXPECT_EQ(lost, 5);
  EXPECT_EQ(lines[10], "velto-render: warning: 99994 more keyframes where the source stands still (the same "
                       "direction as the keyframe before); the first 5 are above");
  EXPECT_EQ(lines[11], "velto-render: warning: 49995 more keyframes where blur switches the reverb off; the first 5 "
                       "are above");
  if (kMeasuresMemory) {
    // Each warning kept cost about 230 bytes: 34 MB more than without them here.
    EXPECT_LT(r.max_rss_kib, plain.max_rss_kib + 8 * 1024) << "the scene without warnings: " << plain.max_rss_kib;
  }
  RecordProperty("max_rss_kib", std::to_string(r.max_rss_kib));
}

// A bad scene of 100 MB, given through a pipe: once a message as long as the
// file and 400 MB of memory (the parser kept every blank since its last
// string, the message all it kept); now one short line, in bounded memory.
struct HugeSceneCase {
  const char* name;
  std::string head, filler, tail;  // the scene: head, 100 MB of filler, tail
  const char* message;
};

void PrintTo(const HugeSceneCase& c, std::ostream* os) { *os << c.name; }

class HugeBadScene : public StreamingInput, public ::testing::WithParamInterface<HugeSceneCase> {};

TEST_P(HugeBadScene, FailsWithOneShortLineInBoundedMemory) {
  const HugeSceneCase& c = GetParam();
  constexpr size_t kFillerBytes = size_t{100} << 20;
  RunSetup setup;
  setup.feed_stdin = [&](int fd) {
    writeAll(fd, c.head);
    const std::string piece(size_t{1} << 20, c.filler[0]);
    for (size_t done = 0; done < kFillerBytes; done += piece.size()) writeAll(fd, piece);
    writeAll(fd, c.tail);
  };
  const ToolRun r = run({"--scene", "/dev/stdin", "-o", "out.wav"}, setup);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 400);
  EXPECT_LT(r.err.size(), 200u) << r.err.substr(0, 400);
  if (kMeasuresMemory) {
    EXPECT_LT(r.max_rss_kib, kMemoryBoundKiB);
  }
  EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HugeBadScene,
    ::testing::Values(HugeSceneCase{"BlanksThenJunk", R"({"sources": [)", " ", "junk]}",
                                    "/dev/stdin:1:104857614: malformed JSON: syntax error while parsing value - "
                                    "invalid literal; last read: "},
                      HugeSceneCase{"LinesThenJunk", R"({"sources": [)", "\n", "junk]}",
                                    "/dev/stdin:104857601:1: malformed JSON"},
                      HugeSceneCase{"AHugeName", R"({"sources": [{"name": ")", "a", R"("}]})",
                                    "/dev/stdin:1:23: a value longer than 65536 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
