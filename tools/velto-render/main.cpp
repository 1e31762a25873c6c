// velto-render: a command-line host of the spatial-audio module. It loads the
// module as any host does, drives one instance per source, and writes the
// sum of their ears as a stereo WAV.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioInput.h"
#include "ModuleLibrary.h"
#include "Options.h"
#include "OutputWriter.h"
#include "PendingFile.h"
#include "Plot.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "Renderer.h"
#include "Scene.h"
#include "BlockFormat.h"

namespace {

using namespace velto::render;

constexpr double kProgressMinSeconds = 1.0;  // shorter renders show no bar

double toDbfs(float peak) { return peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY; }

std::string dbText(float peak) {
  char text[32];
  if (peak > 0.0f) {
    std::snprintf(text, sizeof text, "%.1f dBFS", toDbfs(peak));
  } else {
    std::snprintf(text, sizeof text, "silent");
  }
  return text;
}

std::vector<SourceAudio> loadAudio(const Scene& scene, bool quiet) {
  const NoticeSink notice = [quiet](const std::string& text) {
    if (!quiet) std::fprintf(stderr, "velto-render: notice: %s\n", text.c_str());
  };
  std::vector<SourceAudio> audio;
  for (const SourceSpec& s : scene.sources) {
    SourceAudio a;
    a.samples = s.file.empty() ? makeTestSignal(s.signal, s.signal_duration_s) : readMonoAt48k(s.file, notice);
    const float gain = static_cast<float>(std::pow(10.0, s.gain_db / 20.0));
    if (gain != 1.0f) {
      for (float& x : a.samples) x *= gain;
    }
    a.start_frame = std::llround(s.start_s * kRateHz);
    audio.push_back(std::move(a));
  }
  return audio;
}

int run(const Options& options) {
  // Everything that can be wrong with the inputs is found before any output exists.
  const Scene scene = sceneFromOptions(options);
  const std::vector<SourceAudio> audio = loadAudio(scene, options.quiet);
  if (!options.plot.empty()) checkPlot(options.plot);
  ModuleLibrary module(options.module);

  int64_t content_end = 0;
  for (const SourceAudio& a : audio) {
    content_end = std::max<int64_t>(content_end, a.start_frame + static_cast<int64_t>(a.samples.size()));
  }
  const double render_seconds = static_cast<double>(content_end + tailFrames(scene)) / kRateHz;

  OutputWriter output(options.output, options.format);
  std::unique_ptr<PendingFile> plot;
  if (!options.plot.empty()) plot = std::make_unique<PendingFile>(options.plot, ".png");

  RenderTrace trace;
  ProgressBar bar(stderr, !options.quiet && isatty(STDERR_FILENO) && render_seconds > kProgressMinSeconds,
                  render_seconds);
  const RenderSummary summary = renderScene(module.callback(), scene, audio, options.trim_latency, output, trace,
                                            [&bar](double f) { bar.update(f); });
  bar.finish();
  output.finish();
  if (plot) {
    const std::string source = options.scene_path.empty() ? scene.sources.front().name : options.scene_path;
    const std::string title = std::filesystem::path(source).filename().string() + " -> " +
                              std::filesystem::path(options.output).filename().string();
    drawPlot(trace, *plot, title);
  }
  // Both files or neither: the picture is drawn before either is put in place.
  output.commit();
  if (plot) plot->commit();

  std::string line = "velto-render: " + options.output + ": ";
  char figures[256];
  std::snprintf(figures, sizeof figures, "%.2f s of audio in %.2f s (real-time factor %.3f), peak left %s, right %s",
                summary.audio_seconds, summary.wall_seconds,
                summary.audio_seconds > 0.0 ? summary.wall_seconds / summary.audio_seconds : 0.0,
                dbText(output.peakLeft()).c_str(), dbText(output.peakRight()).c_str());
  line += figures;
  if (options.format != SampleFormat::kFloat32) {
    line += ", " + std::to_string(output.clippedSamples()) + " samples clipped";
  }
  if (plot) line += "; plot " + options.plot;
  std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const ParsedOptions parsed = parseOptions(argc, argv);
    if (!parsed.options) return parsed.exit_code;
    return run(*parsed.options);
  } catch (const RenderError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "velto-render: error: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "velto-render: error: %s\n", e.what());
    return 1;
  }
}
