// velto-render: a command-line host of the spatial-audio module. It loads the
// module as any host does, drives one instance per source, and writes the
// sum of their ears as a stereo file.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AudioInput.h"
#include "AudioOnStandardOutput.h"
#include "BlockFormat.h"
#include "FileIdentity.h"
#include "ModuleLibrary.h"
#include "Options.h"
#include "OutputWriter.h"
#include "Paths.h"
#include "PendingFile.h"
#include "Plot.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "Renderer.h"
#include "Scene.h"
#include "SignalCleanup.h"
#include "SourceFeeds.h"
#include "session/ListenerHrirs.h"

namespace {

using namespace velto::render;

constexpr double kProgressMinSeconds = 1.0;  // shorter renders show no bar

double toDbfs(float peak) { return peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY; }

std::string dbText(float peak) {
  char text[32];
  if (peak > 0.0f) {
    // A sign only over full scale, where the level is positive.
    std::snprintf(text, sizeof text, peak > 1.0f ? "%+.1f dBFS" : "%.1f dBFS", toDbfs(peak));
  } else {
    std::snprintf(text, sizeof text, "silent");
  }
  return text;
}

// Notices and warnings on standard error, none with --quiet. On a terminal
// each first clears the line, where a progress bar may be drawn (a notice
// of a truncated input comes in the middle of the render). Until every
// check has passed they are held back: a run that is refused says why and
// nothing else ("resampled from 22050 Hz" before "--plot x.jpg: the name
// must end in ..." told of a render that never came).
class Messages {
 public:
  explicit Messages(bool quiet) : quiet_(quiet), clear_line_(isatty(STDERR_FILENO) ? "\r\033[K" : "") {}
  void notice(const std::string& text) { say("notice", text); }
  void warning(const std::string& text) { say("warning", text); }
  NoticeSink noticeSink() {
    return [this](const std::string& text) { notice(text); };
  }
  // Every check passed: what was held back is said, and what comes later as it comes.
  void release() {
    holding_ = false;
    for (const auto& [kind, text] : held_) say(kind, text);
    held_.clear();
  }

 private:
  // The text names files, whose names may hold control characters.
  void say(const char* kind, const std::string& text) {
    if (quiet_) return;
    // Few: a scene's warnings are counted past five of a kind, and notices
    // come one or two for each file.
    if (holding_) {
      held_.emplace_back(kind, text);
      return;
    }
    std::fprintf(stderr, "%svelto-render: %s: %s\n", clear_line_, kind, escapedControls(text, false).c_str());
  }
  bool quiet_;
  bool holding_ = true;
  const char* clear_line_;
  std::vector<std::pair<const char*, std::string>> held_;
};

// Writing the output over one of the inputs would destroy it as it is read.
void refuseOverwritingInputs(const Options& options, const Scene& scene) {
  std::vector<std::string> inputs;
  if (!options.scene_path.empty()) inputs.push_back(options.scene_path);
  if (!scene.hrtf.empty()) inputs.push_back(scene.hrtf);
  for (const SourceSpec& s : scene.sources) {
    if (!s.file.empty() && s.file != "-") inputs.push_back(s.file);
  }
  const std::pair<const char*, std::string> outputs[] = {{"-o", options.output}, {"--plot", options.plot}};
  for (const auto& [option, path] : outputs) {
    if (path.empty()) continue;
    for (const std::string& input : inputs) {
      if (sameFile(input, path)) {
        throw RenderError(std::string(option) + " " + path + " is the input " + input +
                          "; refusing to overwrite it");
      }
    }
  }
}

void warnOfFullScale(Messages& messages, const OutputWriter& output, size_t sources) {
  const float peak = std::max(output.peakLeft(), output.peakRight());
  if (!(peak > 1.0f)) return;
  const std::string level = dbText(peak);
  std::string text = sources > 1 ? "the " + std::to_string(sources) + " sources sum past full scale (peak " + level + ")"
                                 : "the output peaks above full scale (" + level + ")";
  text += output.countsClipping() ? "; the clipped samples are counted below"
                                  : "; float keeps it, but it clips wherever it becomes PCM";
  messages.warning(text + "; lower --gain or the sources' gain_db");
}

void printSummary(const Options& options, const RenderSummary& summary, const OutputWriter& output, bool plotted,
                  const velto::session::ListenerHrirs* hrirs);

// The listener's own HRTF set, made from its SOFA file (or the one made
// already for that file): its faults end the run before any output exists.
std::optional<velto::session::ListenerHrirs> listenerSet(const Scene& scene) {
  if (scene.hrtf.empty()) return std::nullopt;
  try {
    return velto::session::listenerHrirs(scene.hrtf);
  } catch (const velto::data::hrir::SofaError& e) {
    throw RenderError(std::string("HRTF ") + e.what());
  }
}

int run(const Options& options) {
  const int audio_fd = setStandardOutputApartForAudio(options.output);
  installSignalHandlers();
  Messages messages(options.quiet);
  // Everything that can be wrong with the inputs is found before any output exists.
  const Scene scene = sceneFromOptions(options);
  for (const std::string& w : scene.warnings.shown()) messages.warning(w);
  for (const std::string& w : scene.warnings.unshownCounts()) messages.warning(w);
  refuseOverwritingInputs(options, scene);
  SourceFeeds feeds(scene, messages.noticeSink());
  if (!options.plot.empty()) checkPlot(options.plot);
  // A listener's own set is rendered by the engine itself, through the host
  // half: the module's callback cannot take a set.
  const std::optional<velto::session::ListenerHrirs> hrirs = listenerSet(scene);
  std::optional<ModuleLibrary> module;
  if (!hrirs) module.emplace(options.module);

  const int64_t expected_end = feeds.expectedContentEnd();
  const double render_seconds = expected_end < 0 ? 0.0 : static_cast<double>(expected_end + tailFrames(scene)) / kRateHz;

  OutputWriter output(options.output, options.format, audio_fd);
  std::unique_ptr<PendingFile> plot;
  if (!options.plot.empty()) plot = openPendingFile(options.plot);
  messages.release();

  RenderTrace trace;
  trace.recording = plot != nullptr;
  ProgressBar bar(stderr,
                  !options.quiet && isatty(STDERR_FILENO) &&
                      (expected_end < 0 || render_seconds > kProgressMinSeconds),
                  render_seconds);
  const float gain = static_cast<float>(std::pow(10.0, options.gain_db / 20.0));
  const RenderSummary summary =
      renderScene(module ? module->callback() : nullptr, scene, feeds, options.trim_latency, gain, output, trace,
                  [&bar](double s) { bar.update(s); }, hrirs ? hrirs->set : nullptr);
  bar.finish();
  output.finish();
  std::string plot_failure;
  if (plot) {
    const std::string source = options.scene_path.empty() ? scene.sources.front().name : options.scene_path;
    const std::string title = printableName(nameOf(pathOf(source).filename()) + " -> " +
                                            nameOf(pathOf(options.output).filename()));
    try {
      drawPlot(trace, *plot, title);
    } catch (const RenderError& e) {
      // The audio is what was asked for first: a picture that fails (no
      // matplotlib) costs the picture, not the render.
      plot_failure = e.what();
      plot.reset();
    }
  }
  // The picture is drawn before either file is put in place: an interrupt
  // leaves neither.
  output.commit();
  if (plot) plot->commit();
  warnOfFullScale(messages, output, scene.sources.size());
  if (!options.quiet) printSummary(options, summary, output, plot != nullptr, hrirs ? &*hrirs : nullptr);
  if (!plot_failure.empty()) {
    throw RenderError(plot_failure + "; the audio is in " + displayedOutput(options.output) + ", without the picture");
  }
  return 0;
}

void printSummary(const Options& options, const RenderSummary& summary, const OutputWriter& output, bool plotted,
                  const velto::session::ListenerHrirs* hrirs) {

  std::string line = "velto-render: " + displayedOutput(options.output) + ": ";
  char figures[256];
  std::snprintf(figures, sizeof figures, "%.2f s of audio in %.2f s (real-time factor %.3f), peak left %s, right %s",
                summary.audio_seconds, summary.wall_seconds,
                summary.audio_seconds > 0.0 ? summary.wall_seconds / summary.audio_seconds : 0.0,
                dbText(output.peakLeft()).c_str(), dbText(output.peakRight()).c_str());
  line += figures;
  if (output.countsClipping()) line += ", " + std::to_string(output.clippedSamples()) + " samples clipped";
  if (plotted) line += "; plot " + options.plot;
  if (hrirs) line += "; HRTF " + printableName(std::filesystem::path(hrirs->file).filename().string()) + ": " + hrirs->grid;
  // Standard output carrying the audio carries nothing else.
  std::fprintf(output.carriesStandardOutput() ? stderr : stdout, "%s\n", line.c_str());
}

// Address space held back for the way out of an allocation failure: the
// unwinding frees what was built, and some destructors allocate to do so
// (a JSON tree frees itself with a stack of its own, 16 bytes per element),
// as does the message. Never touched, so it costs no resident memory.
constexpr size_t kOutOfMemoryReserveBytes = size_t{64} << 20;
void* g_out_of_memory_reserve = nullptr;

void releaseReserveAndThrow() {
  std::free(g_out_of_memory_reserve);
  g_out_of_memory_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

int main(int argc, char** argv) {
  g_out_of_memory_reserve = std::malloc(kOutOfMemoryReserveBytes);
  if (g_out_of_memory_reserve != nullptr) std::set_new_handler(releaseReserveAndThrow);
  const auto fail = [](const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "velto-render: error: %s\n", what);
    return 1;
  };
  try {
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.options) return parsed.exit_code;
    return run(*parsed.options);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
