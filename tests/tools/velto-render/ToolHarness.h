#pragma once
// Runs the built velto-render in a fresh folder, as a user would: with the
// standard streams, signal dispositions and limits a test chooses, and reads
// back what it wrote. Shared by the end-to-end tests of the tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Signals.h"

extern char** environ;

namespace velto_render_test {

namespace fs = std::filesystem;

constexpr int kRate = 48000;

struct ToolRun {
  int exit_code = -1;    // 128 + n when signal n ended it
  std::string out, err;  // out stays empty when standard output went to a file
  long max_rss_kib = 0;  // the process's own peak resident memory
};

struct Stereo {
  int format = 0;
  std::vector<float> left, right;
  size_t frames() const { return left.size(); }
};

// How one run is set up, beyond its arguments.
struct RunSetup {
  bool with_module = true;                 // add --module with the built module
  std::vector<std::string> env;            // added; the caller's VELTO_* are dropped
  std::string stdin_path = "/dev/null";    // in the test folder unless absolute
  std::string stdout_path;                 // empty: captured into ToolRun::out
  std::function<void(int fd)> feed_stdin;  // writes standard input through a pipe instead
  std::function<void(int fd)> read_stdout; // reads standard output through a pipe instead (closed after)
  std::vector<int> ignored_signals;        // ignored when the tool starts
  int signal = 0;                          // sent signal_after after the tool opens a file in the folder
  std::chrono::milliseconds signal_after{0};
  rlim_t file_size_limit = RLIM_INFINITY;  // bytes (RLIMIT_FSIZE)
  rlim_t address_space_limit = RLIM_INFINITY;  // bytes (RLIMIT_AS)
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline double energy(const std::vector<float>& x, size_t from, size_t to) {
  double e = 0.0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

inline double dB(double ratio) { return 10.0 * std::log10(ratio); }

// Deterministic noise in [-0.5, 0.5), so fixtures are the same on every run.
inline std::vector<float> noise(size_t samples, uint32_t seed = 1) { return velto::test::noise(samples, seed, 0.5f); }

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velto-render-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may leave a read-only folder behind; make it removable.
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(dir_, error)) {
      if (e.is_directory(error)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(dir_, error);
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  void writeText(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  ToolRun run(std::vector<std::string> args, bool with_module = true, std::vector<std::string> extra_env = {}) const {
    RunSetup setup;
    setup.with_module = with_module;
    setup.env = std::move(extra_env);
    return run(std::move(args), setup);
  }

  ToolRun run(std::vector<std::string> args, const RunSetup& setup) const {
    if (setup.with_module && std::find(args.begin(), args.end(), "--module") == args.end()) {
      args.push_back("--module");
      args.push_back(VELTO_MODULE_PATH);
    }
    std::vector<std::string> argv_text{VELTO_RENDER_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "VELTO_", 6) != 0) env_text.emplace_back(*e);
    }
    env_text.insert(env_text.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Captured streams live beside the folder, so the folder holds only what the tool made.
    const std::string out_path = (dir_.parent_path() / (dir_.filename().string() + ".out")).string();
    const std::string err_path = (dir_.parent_path() / (dir_.filename().string() + ".err")).string();
    const std::string stdout_target = setup.stdout_path.empty() ? out_path : inFolder(setup.stdout_path);
    const std::string stdin_source = inFolder(setup.stdin_path);
    int feed[2] = {-1, -1};
    if (setup.feed_stdin && pipe(feed) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    int drain[2] = {-1, -1};
    if (setup.read_stdout && pipe(drain) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);

    ToolRun result;
    const pid_t child = fork();
    if (child == 0) {
      // Only async-signal-safe calls from here to exec.
      const int in = feed[0] >= 0 ? feed[0] : open(stdin_source.c_str(), O_RDONLY);
      const int out = drain[1] >= 0 ? drain[1] : open(stdout_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(125);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (feed[1] >= 0) close(feed[1]);
      if (drain[0] >= 0) close(drain[0]);
      // The tool starts with default dispositions and nothing blocked, as
      // from a terminal, whatever the test runner inherited (a background
      // job ignores SIGINT, nohup SIGHUP); then with the test's own choice.
      for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : setup.ignored_signals) signal(s, SIG_IGN);
      const struct rlimit limit{setup.file_size_limit, setup.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      const struct rlimit space{setup.address_space_limit, setup.address_space_limit};
      setrlimit(RLIMIT_AS, &space);
      if (chdir(dir_.c_str()) != 0) _exit(125);
      execve(argv[0], argv.data(), envp.data());
      _exit(126);
    }
    if (child < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return result;
    }
    std::thread drainer;
    if (drain[0] >= 0) {
      close(drain[1]);
      drainer = std::thread([&setup, fd = drain[0]] {
        setup.read_stdout(fd);
        close(fd);
      });
    }
    std::thread feeder;
    if (feed[1] >= 0) {
      close(feed[0]);
      feeder = std::thread([&setup, fd = feed[1]] {
        // A tool that stops reading early must not stop the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        setup.feed_stdin(fd);
        close(fd);
      });
    }
    if (setup.signal != 0) {
      waitUntilWritingInFolder(child);
      std::this_thread::sleep_for(setup.signal_after);
      kill(child, setup.signal);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (feeder.joinable()) feeder.join();
    if (drainer.joinable()) drainer.join();
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.max_rss_kib = usage.ru_maxrss;
    if (setup.stdout_path.empty() && !setup.read_stdout) result.out = slurp(out_path);
    result.err = slurp(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
  }

  Stereo read(const std::string& name) const {
    SF_INFO info{};
    SNDFILE* f = sf_open(path(name).c_str(), SFM_READ, &info);
    Stereo s;
    if (f == nullptr) {
      ADD_FAILURE() << "cannot read " << name << ": " << sf_strerror(nullptr);
      return s;
    }
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, kRate);
    s.format = info.format;
    std::vector<float> block(2 * 4096);
    for (sf_count_t got; (got = sf_readf_float(f, block.data(), 4096)) > 0;) {
      for (sf_count_t i = 0; i < got; ++i) {
        s.left.push_back(block[2 * i]);
        s.right.push_back(block[2 * i + 1]);
      }
    }
    sf_close(f);
    return s;
  }

  void writeAudio(const std::string& name, int rate, int channels, const std::vector<float>& interleaved,
                  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
  }
  void writeWav(const std::string& name, int rate, int channels, const std::vector<float>& interleaved) const {
    writeAudio(name, rate, channels, interleaved);
  }

  // Every name in the folder, recursively, with what a symlink points to.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string name = fs::relative(e.path(), dir_).string();
      if (e.is_symlink()) name += " -> " + fs::read_symlink(e.path()).string();
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;

 private:
  // Until the child holds a file of the folder open (the output, named or
  // not, when the input is a test signal), so that a signal finds it
  // rendering however slowly it started; at most a minute.
  void waitUntilWritingInFolder(pid_t child) const {
    const std::string folder = dir_.string() + "/";
    const fs::path fds = "/proc/" + std::to_string(child) + "/fd";
    for (int tries = 0; tries < 12000; ++tries) {
      std::error_code error;
      for (const auto& e : fs::directory_iterator(fds, error)) {
        const fs::path target = fs::read_symlink(e.path(), error);
        if (!error && target.string().rfind(folder, 0) == 0) return;
      }
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string inFolder(const std::string& p) const { return fs::path(p).is_absolute() ? p : path(p).string(); }
};

}  // namespace velto_render_test
