// velto-render's command-line conventions, as users of other audio tools
// expect them: the output type follows the name, messages keep to standard
// error, options say their ranges, --quiet is quiet, and warnings appear
// where the result would otherwise surprise.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Renderer.h"
#include "ToolHarness.h"

namespace {

using namespace velto_render_test;
using velto::render::kDirectTailFrames;

class Conventions : public ToolTest {};

TEST_F(Conventions, VersionPrintsTheToolsNameAndVersion) {
  const ToolRun r = run({"--version"}, /*with_module=*/false);
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test; the same
  // form serves for the error prefixes below.
  EXPECT_EQ(r.out.rfind("velto-render ", 0), 0u) << r.out;
  // The prefix "velto-render " is 13 characters long, so index 13 is the first character of the
  // version. The size is checked first to keep the index in range, and the cast keeps isdigit's
  // argument non-negative.
  EXPECT_TRUE(r.out.size() > 13 && std::isdigit(static_cast<unsigned char>(r.out[13]))) << r.out;
}

TEST_F(Conventions, HelpGivesEveryOptionsRangeOrDefault) {
  const ToolRun r = run({"--help"}, /*with_module=*/false);
  EXPECT_EQ(r.exit_code, 0);
  // Each text is looked for on its own anywhere in the help, so a range shared by several options
  // is found once and not tied to the option listed beside it.
  for (const char* expected :
       {"--azimuth", "[-360, 360]", "--elevation", "[-90, 90]", "--distance", "(0, 1000]", "--reverb", "[0, 1]",
        "--gain", "[-40, 40]", "--duration", "(0, 14400]", "--type", "flac", "--format", "pcm24", "--version",
        "- reads standard input", "- writes standard output", "--quiet", "--plot", ".png, .svg or .pdf"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " missing from\n" << r.out;
  }
}

TEST_F(Conventions, HelpSetsEveryDescriptionThatFitsInOneColumn) {
  // Where the name column holds the name, the description starts on the
  // same line at the same column as every other's.
  const ToolRun r = run({"--help"}, /*with_module=*/false);
  ASSERT_EQ(r.exit_code, 0);
  // The column at which the description starts on the line beginning with starts, or 0 when there
  // is no such line or no gap. The search for two spaces begins after starts, so neither the
  // indent nor the single space before a value's type counts as the gap: in "  --gain FLOAT
  // text" the gap is at 14 and the column is 17.
  const auto column = [&](const std::string& starts) -> size_t {
    const size_t at = r.out.find("\n" + starts);
    if (at == std::string::npos) return 0;
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    const size_t gap = line.find("  ", starts.size());
    return gap == std::string::npos ? 0 : line.find_first_not_of(' ', gap);
  };
  const size_t gain = column("  --gain ");
  // A missing line also yields 0, so without this check the comparisons below could hold between
  // lines that were never found.
  ASSERT_GT(gain, 0u) << r.out;
  for (const char* starts : {"  input TEXT", "  output TEXT", "  --plot TEXT", "  -o,--output TEXT"}) {
    EXPECT_EQ(column(starts), gain) << starts << " in\n" << r.out;
  }
}

// The parameter is the whole command line, since what is wrong with it may be an option, a value
// or something left out.
class ParserError : public Conventions, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ParserError, CarriesTheToolsErrorPrefix) {
  const ToolRun r = run(GetParam());
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err.rfind("velto-render: error: ", 0), 0u) << r.err;
  // A refused command line must leave standard output empty, or a reader at the end of a pipe
  // would take the message for audio.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// In order: an unknown option, an option without its value, a signal that does not exist, no
// output, and an unknown sample format.
INSTANTIATE_TEST_SUITE_P(Cases, ParserError,
                         ::testing::Values(std::vector<std::string>{"--signal", "noise", "-o", "a.wav", "--bogus"},
                                           std::vector<std::string>{"--signal", "noise", "-o", "a.wav", "--azimuth"},
                                           std::vector<std::string>{"--signal", "hum", "-o", "a.wav"},
                                           std::vector<std::string>{"--signal", "noise"},
                                           std::vector<std::string>{"--signal", "noise", "-o", "a.wav",
                                                                    "--format", "pcm8"}));

// Every option --help lists with a value says what it wants when the value
// is missing, in place of the parser's "1 required FLOAT missing".
TEST_F(Conventions, AnOptionWithoutItsValueSaysWhatItWants) {
  const ToolRun help = run({"--help"}, /*with_module=*/false);
  ASSERT_EQ(help.exit_code, 0);
  // Group 1 is the short form with its comma, group 2 the long name. Flags such as --quiet have no
  // value type after them and positionals have no dashes, so neither matches.
  const std::regex valued(R"(^ +(-[a-z],)?(--[a-z-]+) (TEXT|FLOAT|INT))");
  std::istringstream lines(help.out);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, valued)) continue;
    ++options;
    // A line with "-o,--output TEXT" has "-o," in group 1, from which the one letter is taken to
    // give "-o/--output", the form the error message uses.
    const std::string names = m[1].matched ? "-" + m[1].str().substr(1, 1) + "/" + m[2].str() : m[2].str();
    // Last on the line: the module is not added after it.
    const ToolRun r = run({"--signal", "noise", "x.wav", m[2].str()}, /*with_module=*/false);
    // A status above 100 tells a command line the parser rejects from a render that is refused
    // later, which the tests below expect to exit with 1.
    EXPECT_GT(r.exit_code, 100) << names;
    const std::string lead = "velto-render: error: " + names + " needs a value: ";
    EXPECT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
    EXPECT_GT(r.err.find('\n'), lead.size()) << "says what it wants: " << r.err;
  }
  // A change in the help's layout could leave the pattern matching nothing, and the loop would
  // then pass without testing any option; the floor catches that.
  EXPECT_GE(options, 14) << help.out;

  // A value the option cannot take, as the next option taken for it.
  const ToolRun r = run({"--signal", "noise", "x.wav", "--reverb", "--blur"}, /*with_module=*/false);
  // Only the first line is compared, so more may follow it. The message must quote --blur, the
  // word found where the value should have been.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            R"(velto-render: error: --reverb needs a value: the reverb's gain, [0, 1] (not "--blur"))");
}

// A type libsndfile does not read is said to be one, with the types it
// reads and an ffmpeg line that makes one of them, which works as pasted.
TEST_F(Conventions, AnUnreadableTypeSaysWhatIsReadAndHowToConvert) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "no ffmpeg to make an .m4a";
  // Each std::system call starts a shell of its own, so the change of folder has to lead every
  // command that uses relative names.
  const std::string folder = "cd '" + dir_.string() + "' && ";
  ASSERT_EQ(std::system((folder + "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.5 -c:a aac talk.m4a")
                            .c_str()),
            0);
  const ToolRun r = run({"talk.m4a", "-o", "out.wav"});
  EXPECT_EQ(r.exit_code, 1);
  // The message is pinned at both ends, by lead and hint, which leaves the end of the list of
  // types open. The count of newlines below then proves that it is all one line.
  const std::string lead = "velto-render: error: talk.m4a: cannot be read as audio: Format not recognised; "
                           "velto-render reads WAV, FLAC, Ogg Vorbis and Opus, MP3, AIFF, CAF and ";
  const std::string hint = "convert it first, e.g. ffmpeg -i talk.m4a -c:a pcm_f32le talk.wav\n";
  EXPECT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
  ASSERT_GE(r.err.size(), hint.size());
  EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

  // The line as the message gives it.
  const size_t example = r.err.rfind("e.g. ");
  ASSERT_NE(example, std::string::npos);
  // The 5 skips "e.g. " itself; the 6 takes off those five characters and the closing newline, so
  // that what remains is the bare command.
  const std::string pasted = r.err.substr(example + 5, r.err.size() - example - 6);
  ASSERT_EQ(std::system((folder + pasted + " 2>/dev/null").c_str()), 0) << pasted;
  // The pasted command wrote talk.wav next to talk.m4a, so this run proves that the advice leads
  // to a file the tool reads.
  const ToolRun converted = run({"talk.wav", "-o", "out.wav"});
  EXPECT_EQ(converted.exit_code, 0) << converted.err;
}

TEST_F(Conventions, QuietPrintsNothingButErrors) {
  // Stereo at 44.1 kHz and loud: notices, a warning and a summary, all silenced.
  writeAudio("in.wav", 44100, 2, noise(2 * 44100 / 4));
  const ToolRun r = run({"in.wav", "--gain", "30", "-o", "out.wav", "-q"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The same -q must let an error through, or a failed run would give no reason.
  const ToolRun failed = run({"missing.wav", "-o", "out2.wav", "-q"});
  EXPECT_NE(failed.err.find("velto-render: error: missing.wav: no such file"), std::string::npos) << failed.err;
}

struct TypeCase {
  const char* name;
  std::vector<std::string> args;  // after the input
  const char* output;
  // A case that gives only a major format leaves the subtype bits zero, and the test then compares
  // the container alone.
  int format;  // libsndfile's major format, or with the subtype where it is fixed
};

// googletest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it the struct would show as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class OutputType : public Conventions, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(OutputType, FollowsTheNameUnlessTold) {
  const TypeCase& c = GetParam();
  // The output options come from the case and follow these, so a case decides only the name, the
  // type and the sample format.
  std::vector<std::string> args{"--signal", "clicks", "--duration", "0.3"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Stereo s = read(c.output);
  // SF_FORMAT_FLAC | SF_FORMAT_PCM_16 has subtype bits and must match in full; SF_FORMAT_FLAC
  // alone has none, so any subtype passes in the other branch.
  if ((c.format & SF_FORMAT_SUBMASK) != 0) {
    EXPECT_EQ(s.format, c.format);
  } else {
    EXPECT_EQ(s.format & SF_FORMAT_TYPEMASK, c.format);
  }
  // The output must be the only file in the folder, so a temporary file left behind fails the test
  // too.
  EXPECT_EQ(files(), std::vector<std::string>{c.output});
}

// Opus is expected as a subtype of the Ogg container, as libsndfile reports it. The last three
// cases have a name that settles nothing: --type decides in two, and WAV is the default in the
// third. The lambda makes each name part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputType,
    ::testing::Values(TypeCase{"Wav", {"-o", "a.wav"}, "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                      TypeCase{"UpperCaseExtension", {"-o", "a.WAV"}, "a.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                      TypeCase{"Flac", {"-o", "a.flac"}, "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                      TypeCase{"Flac16", {"-o", "a.flac", "--format", "pcm16"}, "a.flac",
                               SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      TypeCase{"Aiff", {"-o", "a.aiff"}, "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                      TypeCase{"Caf", {"-o", "a.caf", "--format", "pcm24"}, "a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24},
                      TypeCase{"Ogg", {"-o", "a.ogg"}, "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                      TypeCase{"Opus", {"-o", "a.opus"}, "a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                      TypeCase{"TypeForANameWithout", {"-o", "a", "--type", "flac"}, "a", SF_FORMAT_FLAC},
                      TypeCase{"TypeForAnUnknownExtension", {"-o", "a.out", "--type", "caf"}, "a.out",
                               SF_FORMAT_CAF},
                      TypeCase{"NoExtensionIsWav", {"-o", "a"}, "a", SF_FORMAT_WAV | SF_FORMAT_FLOAT}),
    [](const auto& info) { return std::string(info.param.name); });

struct TypeErrorCase {
  const char* name;
  std::vector<std::string> args;
  // Looked for anywhere in standard error, unlike the error of a RefusalCase, which must open it.
  const char* message;
};

void PrintTo(const TypeErrorCase& c, std::ostream* os) { *os << c.name; }

class OutputTypeError : public Conventions, public ::testing::WithParamInterface<TypeErrorCase> {};

TEST_P(OutputTypeError, IsRefusedBeforeAnythingIsWritten) {
  const TypeErrorCase& c = GetParam();
  std::vector<std::string> args{"--signal", "clicks", "--duration", "0.3"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun r = run(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // This run has no input file, so an empty folder proves that the output was not even created.
  EXPECT_TRUE(files().empty());
}

// The cases cover a name and --type that disagree, an extension with no known type, a sample
// format for a type that has none to choose, and float for FLAC, which stores integers only.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTypeError,
    ::testing::Values(
        TypeErrorCase{"TypeContradictsTheName", {"-o", "a.flac", "--type", "wav"},
                      "a.flac: the name says flac but --type says wav"},
        TypeErrorCase{"UnknownExtension", {"-o", "a.mp4"}, "a.mp4: unknown file type \".mp4\""},
        TypeErrorCase{"SampleFormatOfALossyType", {"-o", "a.ogg", "--format", "pcm16"}, "ogg is a lossy format"},
        TypeErrorCase{"SampleFormatTheTypeCannotHold", {"-o", "a.flac", "--format", "float"},
                      "flac cannot hold it"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after the input and its options
  const char* error;              // the start of the one error
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedRun : public Conventions, public ::testing::WithParamInterface<RefusalCase> {};

// Everything is checked before anything is said of the render: a refused
// run prints its error alone, none of the notices and warnings of a render
// that never comes (once "resampled from 22050 Hz" came before the refusal).
TEST_P(RefusedRun, SaysOnlyWhyAndWritesNothing) {
  const RefusalCase& c = GetParam();
  // Stereo at 22.05 kHz: two notices; blur with reverb: a warning.
  writeAudio("in.wav", 22050, 2, noise(2 * 2205));
  // These options alone would make a valid render with things to report; the case's own options,
  // added after them, supply the one reason for refusal.
  std::vector<std::string> args{"in.wav", "--reverb", "0.5", "--blur"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun r = run(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind(std::string("velto-render: error: ") + c.error, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("notice"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // The input must be the only file left. Where x.wav is a valid name and only the picture or the
  // module is at fault, this shows that the output is not opened before the other checks are done.
  EXPECT_EQ(files(), std::vector<std::string>{"in.wav"});
}

// Each case fails a different check: the output's type, the picture's type, the output's folder,
// the picture's folder, and the loading of the module.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRun,
    ::testing::Values(RefusalCase{"UnknownOutputType", {"-o", "x.xyz"}, "x.xyz: unknown file type \".xyz\""},
                      RefusalCase{"PictureOfAnUnknownType", {"-o", "x.wav", "--plot", "x.jpg"},
                                  "--plot x.jpg: the name must end in .png, .svg or .pdf"},
                      RefusalCase{"OutputFolderMissing", {"-o", "none/x.wav"}, "none/x.wav: folder none does not exist"},
                      RefusalCase{"PictureFolderMissing", {"-o", "x.wav", "--plot", "none/x.png"},
                                  "none/x.png: folder none does not exist"},
                      RefusalCase{"ModuleMissing", {"-o", "x.wav", "--module", "none.so"},
                                  "cannot load the spatial-audio module"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pipe cannot be rewound, so a header that holds the length cannot be filled in after the
// samples have been written.
TEST_F(Conventions, ATypeThatNeedsItsLengthUpFrontIsRefusedOnAPipe) {
  RunSetup setup;
  const fs::path fifo = dir_.string() + ".stdout";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  setup.stdout_path = fifo.string();
  // Opening a FIFO for writing blocks until someone opens it for reading, so the reader must be
  // started before the tool runs. It reads until the writing end is closed, which lets the join
  // below return.
  std::thread reader([&] { slurp(fifo); });
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.3", "-o", "-", "--type", "aiff"}, setup);
  reader.join();
  // The FIFO was made beside the test's folder, not in it, so it is removed here by name.
  fs::remove(fifo);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("aiff cannot be streamed"), std::string::npos) << r.err;
}

struct WarningCase {
  const char* name;
  // Keyframes and several sources are given through a scene; a null here means that args describe
  // the render on their own.
  const char* scene;  // written to scene.json and given when not null
  std::vector<std::string> args;
  const char* warning;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class SurprisingResult : public Conventions, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(SurprisingResult, IsRenderedWithAWarning) {
  const WarningCase& c = GetParam();
  std::vector<std::string> args = c.args;
  if (c.scene != nullptr) {
    writeText("scene.json", c.scene);
    args.insert(args.end(), {"--scene", "scene.json"});
  }
  args.insert(args.end(), {"-o", "out.wav"});
  const ToolRun r = run(args);
  // The warning must not stop the render: the run has to succeed and also say what may surprise.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t at = r.err.find(c.warning);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Searching backwards from the warning's text finds a prefix at or before it, so notices or
  // other warnings printed earlier do no harm.
  EXPECT_NE(r.err.rfind("velto-render: warning: ", at), std::string::npos) << r.err;
}

// Blur is tested both as an option and as a keyframe, since either can silence the reverb.
// Azimuths 0 and 360 name one direction, so there is no turn to render. A gain of 20 dB is a
// factor of 10; 8 dB is about 2.5 for each of the two sources, and the warning must name their
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurprisingResult,
    ::testing::Values(
        WarningCase{"BlurOptionSilencesTheReverb", nullptr,
                    {"--signal", "noise", "--duration", "0.3", "--reverb", "0.5", "--blur"},
                    "--blur switches the reverb off"},
        WarningCase{"BlurKeyframeSilencesTheReverb",
                    R"({"sources": [{"signal": "noise", "duration": 0.3, "keyframes": [
                        {"time": 0, "reverb": true, "reverb_gain": 0.5, "blur": true}]}]})",
                    {}, "blur switches the reverb off"},
        WarningCase{"AWholeTurnStandsStill",
                    R"({"sources": [{"signal": "noise", "duration": 0.3, "keyframes": [
                        {"time": 0, "azimuth": 0}, {"time": 0.3, "azimuth": 360}]}]})",
                    {}, "azimuth 0 -> 360 is the same direction, so the source stands still"},
        WarningCase{"FloatPeaksAboveFullScale", nullptr, {"--signal", "noise", "--duration", "0.3", "--gain", "20"},
                    "the output peaks above full scale"},
        WarningCase{"SourcesSumPastFullScale",
                    R"({"sources": [{"signal": "noise", "duration": 0.3, "gain_db": 8},
                                    {"signal": "noise", "duration": 0.3, "gain_db": 8}]})",
                    {}, "the 2 sources sum past full scale"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Conventions, GainScalesTheWholeOutput) {
  // Both runs differ only in --gain. The comparison sample by sample relies on the noise being the
  // same in each run.
  ASSERT_EQ(run({"--signal", "noise", "--duration", "0.3", "--azimuth", "40", "-o", "plain.wav"}).exit_code, 0);
  ASSERT_EQ(run({"--signal", "noise", "--duration", "0.3", "--azimuth", "40", "--gain", "-6", "-o", "quiet.wav"})
                .exit_code,
            0);
  const Stereo plain = read("plain.wav"), quiet = read("quiet.wav");
  // Equal lengths are required before the loop, which uses one index for both files.
  ASSERT_EQ(plain.frames(), quiet.frames());
  // -6 dB is a factor of about 0.501 in amplitude, hence the division by 20 and not by 10.
  const double expected = std::pow(10.0, -6.0 / 20.0);
  for (size_t i = 0; i < plain.frames(); ++i) {
    // Float rounding of one multiplication at most.
    ASSERT_NEAR(quiet.left[i], plain.left[i] * expected, 1e-6 * std::fabs(plain.left[i]) + 1e-12) << i;
    // The tolerance follows the sample's size, 1e-7 for a sample of 0.1, and the small constant
    // keeps it above zero for a silent one.
    ASSERT_NEAR(quiet.right[i], plain.right[i] * expected, 1e-6 * std::fabs(plain.right[i]) + 1e-12) << i;
  }
}

TEST_F(Conventions, AStillDistantSourcesReverbReachesItsDistanceLevel) {
  // The reverb's level moves one step toward the distance's per distance
  // command; held still at 10 m it must settle well below its 1 m level.
  for (const char* d : {"1", "10"}) {
    // Everything but the distance is the same in both runs, so any difference between the tails
    // comes from it.
    const ToolRun r = run({"--signal", "noise", "--duration", "2", "--reverb", "1", "--distance", d, "-o",
                           std::string("at") + d + ".wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const Stereo near = read("at1.wav"), far = read("at10.wav");
  // After the input and the direct path's tail: reverb alone.
  const size_t from = static_cast<size_t>(2 * kRate + kDirectTailFrames), to = from + kRate / 10;
  // The ratio is far over near, so a weaker reverb at 10 m gives a negative figure. A tool that
  // sent the distance only once would leave the level one step on its way, and the drop would be
  // too small.
  const double drop = dB((energy(far.left, from, to) + energy(far.right, from, to)) /
                         (energy(near.left, from, to) + energy(near.right, from, to)));
  EXPECT_LT(drop, -6.0);
}

TEST_F(Conventions, AFileNameThatIsNotUtf8IsJustBytesEvenInThePicture) {
  // A lone 0xE9 is é in Latin-1 but an incomplete sequence in UTF-8, and 0xFF occurs in no UTF-8
  // text. A hex escape in C++ runs on over every hex digit, so the characters after these two, "-"
  // and ".", also serve to end them.
  const std::string name = "caf\xe9-\xff.wav";
  writeAudio(name, kRate, 1, noise(kRate / 4));
  const ToolRun r = run({name, "-o", "out\xe9.wav", "--plot", "out\xe9.png"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The output is the input's quarter second plus the direct path's tail.
  EXPECT_EQ(read("out\xe9.wav").frames(), static_cast<size_t>(kRate / 4 + kDirectTailFrames));
  // The names must come back byte for byte, with nothing replaced or escaped.
  EXPECT_EQ(files(), (std::vector<std::string>{name, "out\xe9.png", "out\xe9.wav"}));
}

struct TraceCase {
  const char* duration;
  // Longer renders need coarser points: 160 s in 10 ms blocks would be 16000, over the limit of
  // 8192, so 20 ms gives 8000. For 1000 s even 80 ms gives 12500, and 160 ms brings it to 6250.
  double block_seconds;  // per point of the trace
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.duration << " s"; }

class PlotTrace : public Conventions, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(PlotTrace, KeepsAFewThousandPointsHoweverLongTheRender) {
  // A stand-in for the plot script keeps the trace it is sent: a line of
  // JSON giving the sizes, the title's and names' bytes, then per source five
  // series (four float32, two uint8 in all: 18 bytes a point), then two
  // float32 series of the ears' power.
  const TraceCase& c = GetParam();
  // The script copies its standard input to the file named by KEEP, which the run below sets in
  // the tool's environment.
  writeText("keep.sh", "cat > \"$KEEP\"\n");
  // With /bin/sh in place of Python and keep.sh in place of the plot script, the tool sends its
  // trace as usual but no picture is drawn.
  const ToolRun r = run({"--signal", "noise", "--duration", c.duration, "-o", "out.wav", "--plot", "out.png"}, true,
                        {"VELTO_PYTHON=/bin/sh", "VELTO_PLOT_SCRIPT=" + path("keep.sh").string(),
                         "KEEP=" + path("trace.bin").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string sent = slurp(path("trace.bin"));
  // The first newline ends the header. Those after it may be bytes of the binary series, so the
  // search must run from the front.
  const size_t line_end = sent.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  const auto header = nlohmann::json::parse(sent.substr(0, line_end));
  // Taken from the file that was written, not from --duration, because the render runs on past its
  // input.
  const double seconds = static_cast<double>(read("out.wav").frames()) / kRate;
  EXPECT_DOUBLE_EQ(header["block_seconds"].get<double>(), c.block_seconds);
  const size_t points = header["blocks"].get<size_t>();
  EXPECT_LE(points, velto::render::RenderTrace::kMaxEntries);
  // The points must cover the whole render to within one point, so a trace cut off at the limit
  // fails here even though it passes the check above.
  EXPECT_NEAR(static_cast<double>(points) * c.block_seconds, seconds, c.block_seconds);
  ASSERT_EQ(header["name_bytes"].size(), 1u);
  const size_t text_bytes = header["title_bytes"].get<size_t>() + header["name_bytes"][0].get<size_t>();
  // One source takes 18 bytes a point and the ears' power 8, so 100 points make 2600 bytes after
  // the header and the texts. An exact size shows that no series is missing or of another length.
  EXPECT_EQ(sent.size(), line_end + 1 + text_bytes + points * 18 + points * 8);
}

// 10 ms blocks up to 8192 points (81.92 s); then 20, 40, 80, 160 ms per point.
INSTANTIATE_TEST_SUITE_P(Cases, PlotTrace,
                         ::testing::Values(TraceCase{"1", 0.01}, TraceCase{"80", 0.01}, TraceCase{"160", 0.02},
                                           TraceCase{"300", 0.04}, TraceCase{"1000", 0.16}));

}  // namespace
