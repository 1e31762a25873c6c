// Where velto-render's output goes: devices and FIFOs are written through,
// symlinks keep pointing where they did, inputs and unsafe targets are
// refused, a run that is stopped leaves the folder as it found it, and the
// module's own messages stay out of an audio stream on standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ToolHarness.h"

namespace {

using namespace velto_render_test;

// Each test here puts files, links or special files into the test folder, runs velto-render there
// through run(), then judges it by exit code, message and what the folder holds. The parameterized
// fixtures below add only a case table to this one. A RunSetup changes the surroundings of a run:
// its environment, where standard output goes, a signal, a size limit. files() compared before and
// after a run is what shows a leftover temporary, and holdsRenderedAudio() tells a finished render
// from the placeholder text that stood at the path.
class OutputSafety : public ToolTest {};

// A stereo 48 kHz file at this path, as the tool writes it.
bool holdsRenderedAudio(const fs::path& p) {
  // Zeroed because libsndfile wants the format field at 0 when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
  if (f == nullptr) return false;
  sf_close(f);
  // info is the caller's own struct, filled in by sf_open, so it outlives the closed handle. A
  // header with no audio behind it fails on the frame count.
  return info.channels == 2 && info.samplerate == kRate && info.frames > 0;
}

// One arrangement of symlinks. Names, targets and the two paths are all relative to the test
// folder, where the links themselves stand, so a relative target resolves from there.
struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // name -> target
  const char* output;
  const char* written;  // where the audio must land
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in place
// of the struct's raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class OutputThroughSymlink : public OutputSafety, public ::testing::WithParamInterface<LinkCase> {};

// The target starts out as plain text or not at all, so audio found at c.written can only come
// from this run. Both halves matter: a tool that renamed its result over the link would render
// well and still fail the link checks.
TEST_P(OutputThroughSymlink, ReplacesTheTargetAndKeepsTheLink) {
  const LinkCase& c = GetParam();
  fs::create_directory(path("real"));
  writeText("real/old.wav", "not audio yet\n");
  // A link may be made before its target exists: in the chain case a.wav points to b.wav one step
  // before b.wav is created, and the dangling case relies on the same.
  for (const auto& [name, target] : c.links) fs::create_symlink(target, path(name));
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.2", "-o", c.output});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const auto& [name, target] : c.links) {
    // Must come before read_symlink, which throws on anything that is not a link.
    ASSERT_TRUE(fs::is_symlink(path(name))) << name << " was replaced";
    // read_symlink gives the link's own text without following it, so in the chain a.wav must
    // still say b.wav, not real/old.wav.
    EXPECT_EQ(fs::read_symlink(path(name)), target);
  }
  EXPECT_TRUE(holdsRenderedAudio(path(c.written)));
}

// In ThroughAChain the output goes from a.wav to b.wav to real/old.wav, and both links must
// survive. In InAFolderLink the last part of dir/old.wav is an ordinary file and the link sits in
// the middle of the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputThroughSymlink,
    ::testing::Values(LinkCase{"ToAFile", {{"link.wav", "real/old.wav"}}, "link.wav", "real/old.wav"},
                      LinkCase{"ThroughAChain", {{"a.wav", "b.wav"}, {"b.wav", "real/old.wav"}}, "a.wav",
                               "real/old.wav"},
                      LinkCase{"Dangling", {{"link.wav", "real/new.wav"}}, "link.wav", "real/new.wav"},
                      LinkCase{"InAFolderLink", {{"dir", "real"}}, "dir/old.wav", "real/old.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

// The modes are 0600 and 0640. A file newly made under the common umask of 022 would typically
// come out as 0644, which matches neither, so the old file's mode has to be carried over.
TEST_F(OutputSafety, AReplacedFileKeepsItsPermissions) {
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    // On the second pass this overwrites the first pass's render, so the audio check below cannot
    // pass on an old result.
    writeText("private.wav", "an earlier render\n");
    fs::permissions(path("private.wav"), mode);
    const ToolRun r = run({"--signal", "clicks", "--duration", "0.2", "-o", "private.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(holdsRenderedAudio(path("private.wav")));
    EXPECT_EQ(fs::status(path("private.wav")).permissions(), mode);
  }
  // Root replacing another user's file gives the new one back to them.
  if (geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  // Only root may give a file away, hence the return above. Without a hand-back the replacement
  // would belong to root, with user and group 0.
  ASSERT_EQ(chown(path("private.wav").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(run({"--signal", "clicks", "--duration", "0.2", "-o", "private.wav"}).exit_code, 0);
  struct stat st {};
  ASSERT_EQ(stat(path("private.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
}

// Opening a FIFO for writing waits for a reader, so the reading thread has to be started before
// the tool runs. It reads up to end of file, which comes when the writer closes its end; only
// after the join is the captured copy complete.
TEST_F(OutputSafety, AFifoReceivesTheStreamAndStaysAFifo) {
  ASSERT_EQ(mkfifo(path("out.wav").c_str(), 0644), 0);
  // Beside the test folder, not in it, so that the listing below holds the FIFO alone.
  const fs::path captured = dir_.string() + ".fifo-captured.wav";
  std::thread reader([&] {
    const std::string bytes = slurp(path("out.wav"));
    std::ofstream(captured, std::ios::binary) << bytes;
  });
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.5", "-o", "out.wav"});
  reader.join();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(path("out.wav")));
  EXPECT_EQ(files(), std::vector<std::string>{"out.wav"});
  // A FIFO cannot seek back to a header: the stream announces no length
  // and still reads back whole.
  EXPECT_TRUE(holdsRenderedAudio(captured));
  fs::remove(captured);
}

TEST_F(OutputSafety, ACharacterDeviceIsWrittenThroughNotReplaced) {
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.2", "-o", "/dev/null"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  // Had a finished file been renamed over the path, stat would report a regular file here.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputSafety, DevStdoutWritesTheFileStandardOutputAlreadyHolds) {
  RunSetup setup;
  setup.stdout_path = "captured.wav";
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.2", "-o", "/dev/stdout"}, setup);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(holdsRenderedAudio(path("captured.wav")));
  // The file opened for standard output is the only one allowed: a second name would be a
  // temporary left behind.
  EXPECT_EQ(files(), std::vector<std::string>{"captured.wav"});
  EXPECT_NE(r.err.find("s of audio in"), std::string::npos) << "the summary goes to standard error: " << r.err;
}

// args is the whole command line. message is a fragment looked for anywhere in standard error, so
// a case may give just the part that tells its refusal from the others.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedOutput : public OutputSafety, public ::testing::WithParamInterface<RefusedCase> {};

// Every case gets the same folder, with in.wav reachable under three names: itself, a hard link
// and a symlink. The listing catches files added or removed; the bytes of in.wav catch an input
// truncated in place, which a listing would miss.
TEST_P(RefusedOutput, FailsWithItsMessageAndLeavesTheFolderAsItWas) {
  const RefusedCase& c = GetParam();
  writeAudio("in.wav", kRate, 1, noise(kRate / 4));
  fs::create_hard_link(path("in.wav"), path("hard.wav"));
  fs::create_symlink("in.wav", path("link.wav"));
  fs::create_directory(path("folder"));
  writeText("scene.json", R"({"sources": [{"file": "in.wav"}]})");
  writeText("old.png", "an old picture\n");
  const std::string socket_path = path("socket.wav").string();
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. The strict comparison leaves room for the terminating zero,
  // which the copy below includes by taking size() + 1 bytes.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // bind is what creates the socket's name in the folder.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Taken after the last piece of setup, so the socket's name is part of the expected listing.
  const std::vector<std::string> before = files();
  const std::string in_before = slurp(path("in.wav"));

  const ToolRun r = run(c.args);
  // Closing a bound socket does not remove its name, so socket.wav is still listed afterwards.
  close(sock);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
  EXPECT_EQ(files(), before) << "stderr: " << r.err;
  EXPECT_EQ(slurp(path("in.wav")), in_before);
}

// Comparing names would not be enough: scene.json reads in.wav, and OutputIsASceneSource writes to
// hard.wav, the same file under another name. PlotIsTheOutput is the opposite case: out.wav does
// not exist yet, so out.wav and ./out.wav have to be matched by path.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOutput,
    ::testing::Values(
        RefusedCase{"OutputIsTheInput", {"in.wav", "-o", "in.wav"}, "-o in.wav is the input in.wav"},
        RefusedCase{"OutputIsTheInputSpelledAnotherWay", {"in.wav", "-o", "./folder/../in.wav"}, "is the input"},
        RefusedCase{"OutputIsAHardLinkToTheInput", {"in.wav", "-o", "hard.wav"}, "-o hard.wav is the input"},
        RefusedCase{"OutputIsASymlinkToTheInput", {"in.wav", "-o", "link.wav"}, "-o link.wav is the input"},
        RefusedCase{"OutputIsTheScene", {"--scene", "scene.json", "-o", "scene.json", "--type", "wav"},
                    "-o scene.json is the input scene.json"},
        RefusedCase{"OutputIsASceneSource", {"--scene", "scene.json", "-o", "hard.wav"}, "is the input"},
        RefusedCase{"PlotIsTheOutput", {"in.wav", "-o", "out.wav", "--plot", "./out.wav"}, "name the same file"},
        RefusedCase{"PlotToStandardOutput", {"in.wav", "-o", "out.wav", "--plot", "-"}, "--plot needs a file name"},
        RefusedCase{"PlotIsTheInput", {"in.wav", "-o", "out.wav", "--plot", "link.wav"}, "--plot link.wav is the input"},
        RefusedCase{"OutputIsAFolder", {"in.wav", "-o", "folder"}, "folder: is a folder"},
        RefusedCase{"OutputIsASocket", {"in.wav", "-o", "socket.wav"}, "is neither a file nor a device"},
        RefusedCase{"OutputNamesNoFile", {"in.wav", "-o", "folder/"}, "not a file name"},
        RefusedCase{"OutputFolderIsMissing", {"in.wav", "-o", "none/out.wav"}, "folder none does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputSafety, ABlockDeviceIsRefused) {
  std::string device;
  std::error_code error;
  for (const auto& e : fs::directory_iterator("/dev", error)) {
    if (e.is_block_file(error)) {
      device = e.path().string();
      break;
    }
  }
  // Some systems, containers among them, show no block device in /dev.
  if (device.empty()) GTEST_SKIP() << "no block device to aim at";
  const ToolRun r = run({"--signal", "clicks", "--duration", "0.2", "-o", device, "--type", "wav"});
  EXPECT_EQ(r.exit_code, 1);
  // Asks for the reason as well as the failure, since lacking permission on the device would also
  // end in an error.
  EXPECT_NE(r.err.find("is a block device"), std::string::npos) << r.err;
}

// name serves twice, as the test's name and as the text expected after "interrupted by", so it
// must be spelled as the tool prints it.
struct SignalCase {
  int signal;
  const char* name;
  bool announced;  // the tool can say why it stopped (not for SIGKILL)
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class StoppedRun : public OutputSafety, public ::testing::WithParamInterface<SignalCase> {};

// Long enough to be stopped in the middle: 600 s of output takes seconds.
const std::vector<std::string> kLongRender = {"--signal", "noise", "--duration", "600", "-o", "out.wav"};

// The expected code is 128 plus the signal number: 130 for SIGINT, 137 for SIGKILL. SIGKILL cannot
// be caught, so nothing can be tidied up in that case, and the listing matches only if the pending
// output had no name in the folder.
TEST_P(StoppedRun, LeavesTheFolderAsItFoundItAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  // An older output must survive whole, which rules out writing into out.wav while rendering.
  writeText("out.wav", "the previous output\n");
  const std::vector<std::string> before = files();
  RunSetup setup;
  setup.signal = c.signal;
  setup.signal_after = std::chrono::milliseconds(300);
  const ToolRun r = run(kLongRender, setup);
  EXPECT_EQ(r.exit_code, 128 + c.signal) << r.err;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(slurp(path("out.wav")), "the previous output\n");
  if (c.announced) {
    EXPECT_NE(r.err.find(std::string("interrupted by ") + c.name + "; the output was not put in place"),
              std::string::npos)
        << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoppedRun,
                         ::testing::Values(SignalCase{SIGKILL, "SIGKILL", false}, SignalCase{SIGINT, "SIGINT", true},
                                           SignalCase{SIGTERM, "SIGTERM", true}, SignalCase{SIGHUP, "SIGHUP", true},
                                           SignalCase{SIGUSR1, "SIGUSR1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the folder has nameless files and where it has not (then pending
// files have hidden names, which whatever ends the run must remove).
class ClosedReader : public OutputSafety, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedReader, OfStandardOutputEndsTheRunBySigpipeAndLeavesNoTemporary) {
  const bool nameless = GetParam();
  RunSetup setup;
  // The macro is a string literal joined to the one before it. The preloaded library makes opens
  // with O_TMPFILE fail with EOPNOTSUPP, which forces the named temporaries.
  if (!nameless) setup.env.push_back("LD_PRELOAD=" VELTO_NO_NAMELESS_FILES);
  std::vector<std::string> while_reading;
  // As `| head -c 65536`: reads a little of the stream, then goes away.
  setup.read_stdout = [&](int fd) {
    std::vector<char> bytes(65536);
    // A read from a pipe may return less than was asked for, so this loops until 65536 bytes are
    // in, or until end of file or an error.
    for (size_t got = 0; got < bytes.size();) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Listed while the tool is still busy: 600 s of stereo at 48 kHz is 57.6 million samples, far
    // more than was read here plus what a pipe holds.
    while_reading = files();
  };
  const ToolRun r = run({"--signal", "noise", "--duration", "600", "-o", "-", "--plot", "picture.png"}, setup);
  // SIGPIPE is 13 on Linux, so 141.
  EXPECT_EQ(r.exit_code, 128 + SIGPIPE) << r.err;
  EXPECT_NE(r.err.find("interrupted by SIGPIPE"), std::string::npos) << r.err;
  EXPECT_EQ(files(), std::vector<std::string>{});
  // The picture was pending under a name only where nameless files are missing.
  EXPECT_EQ(while_reading.size(), nameless ? 0u : 1u) << ::testing::PrintToString(while_reading);
}

INSTANTIATE_TEST_SUITE_P(Folders, ClosedReader, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Nameless" : "WithoutNamelessFiles"); });

TEST_F(OutputSafety, ASignalIgnoredOnEntryStaysIgnored) {
  // As under nohup: the hang-up arrives and the render carries on.
  RunSetup setup;
  // An ignored signal stays ignored across exec. A tool that installed its handler regardless
  // would undo that and end with 129 here.
  setup.ignored_signals = {SIGHUP};
  setup.signal = SIGHUP;
  setup.signal_after = std::chrono::milliseconds(100);
  const ToolRun r = run({"--signal", "noise", "--duration", "120", "-o", "out.wav"}, setup);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(holdsRenderedAudio(path("out.wav")));
}

// 60 s of stereo is 5.76 million samples, well past the limit of 1 MiB. On POSIX a write beyond a
// file size limit raises SIGXFSZ, which kills by default; exit code 1 with a message shows the
// failed write was handled as an error instead.
TEST_F(OutputSafety, AFileSizeLimitIsAWriteErrorThatLeavesNothing) {
  RunSetup setup;
  setup.file_size_limit = 1 << 20;
  const ToolRun r = run({"--signal", "noise", "--duration", "60", "-o", "out.wav"}, setup);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("out.wav: cannot be written"), std::string::npos) << r.err;
  EXPECT_TRUE(files().empty());
}

struct ModuleMessageCase {
  const char* name;
  const char* output;  // -o
  bool piped;          // standard output is a pipe, else a file
};

void PrintTo(const ModuleMessageCase& c, std::ostream* os) { *os << c.name; }

class ModuleMessage : public OutputSafety, public ::testing::WithParamInterface<ModuleMessageCase> {};

// The module prints on standard output by its design (here through a
// stand-in: see ModulePrintsInvalidDistance.c). Where the audio takes
// standard output, the message goes to standard error and the stream holds
// the audio alone, sample for sample the file route's; elsewhere standard
// output keeps it.
TEST_P(ModuleMessage, LeavesTheAudioOnStandardOutputAlone) {
  const ModuleMessageCase& c = GetParam();
  const std::vector<std::string> args = {"--signal", "noise", "--duration", "0.5", "--distance", "0.4"};
  const std::string message = "[VeltoRTC::AnechoicStereo::setDistance]Invalid distance value = 0.400000";
  std::vector<std::string> to_file = args;
  to_file.insert(to_file.end(), {"-o", "file.wav"});
  const ToolRun by_file = run(to_file);
  ASSERT_EQ(by_file.exit_code, 0) << by_file.err;

  RunSetup setup;
  setup.env.push_back("LD_PRELOAD=" VELTO_MODULE_PRINTS);
  std::string streamed;
  if (c.piped) {
    setup.read_stdout = [&](int fd) {
      char bytes[65536];
      // Drains the pipe to its end, so the tool neither blocks on a full pipe nor meets a closed
      // one.
      for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0;) streamed.append(bytes, static_cast<size_t>(n));
    };
  } else {
    setup.stdout_path = dir_.string() + ".stdout";
  }
  std::vector<std::string> to_stdout = args;
  to_stdout.insert(to_stdout.end(), {"-o", c.output});
  const ToolRun r = run(to_stdout, setup);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  if (!c.piped) {
    streamed = slurp(setup.stdout_path);
    fs::remove(setup.stdout_path);
  }
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  // printf to a pipe or a file is normally buffered, so the message could come out as late as
  // exit. The search therefore covers the whole stream, not just its start.
  EXPECT_EQ(streamed.find("Invalid distance"), std::string::npos) << "the message is inside the audio";
  writeText("streamed.wav", streamed);
  const Stereo a = read("file.wav"), b = read("streamed.wav");
  ASSERT_EQ(a.frames(), b.frames());
  // Exact equality, with no tolerance: the noise and the rendering have to repeat bit for bit from
  // run to run.
  EXPECT_TRUE(a.left == b.left && a.right == b.right);

  // Writing a file, standard output is the module's, as specified.
  std::vector<std::string> elsewhere = args;
  elsewhere.insert(elsewhere.end(), {"-o", "elsewhere.wav"});
  RunSetup plain;
  // Takes over only the preload, not the redirection, so standard output comes back in other.out.
  plain.env = setup.env;
  const ToolRun other = run(elsewhere, plain);
  ASSERT_EQ(other.exit_code, 0) << other.err;
  // rfind with position 0 matches only at the very start. The message has no line end, so whatever
  // is printed next follows on the same line.
  EXPECT_EQ(other.out.rfind(message, 0), 0u) << other.out;
  EXPECT_EQ(other.err.find(message), std::string::npos) << other.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleMessage,
                         ::testing::Values(ModuleMessageCase{"DashOnAPipe", "-", true},
                                           ModuleMessageCase{"DashOnAFile", "-", false},
                                           ModuleMessageCase{"DevStdoutOnAPipe", "/dev/stdout", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
