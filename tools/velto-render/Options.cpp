#include "Options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <sstream>

#include "RenderError.h"

namespace velto::render {

namespace {

constexpr const char* kDescription =
    "Renders mono sources to binaural stereo through the spatial-audio module, loaded as a host loads it.\n"
    "One source: velto-render in.wav -o out.wav --azimuth 90 --distance 2 ...\n"
    "A scene:    velto-render --scene scene.json -o out.wav";

void checkOption(double value, double lo, double hi, const char* option) {
  if (!std::isfinite(value)) throw RenderError(std::string(option) + " must be a finite number");
  if (value < lo || value > hi) {
    std::ostringstream s;
    s << option << " " << value << " is outside [" << lo << ", " << hi << "]";
    throw RenderError(s.str());
  }
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv) {
  Options o;
  CLI::App app(kDescription, "velto-render");
  app.option_defaults()->always_capture_default();

  auto* input = app.add_option("input", o.input, "Audio file of the one source (any format libsndfile reads)");
  auto* signal = app.add_option("--signal", o.signal, "Test signal as the one source instead of a file")
                     ->check(CLI::IsMember({"noise", "sweep", "clicks"}));
  auto* duration = app.add_option("--duration", o.signal_duration_s, "Length of --signal, seconds");
  auto* scene = app.add_option("--scene", o.scene_path, "Scene file (JSON) with several moving sources");
  app.add_option("-o,--output", o.output, "Output WAV file (stereo, 48 kHz)")->required();

  float reverb_gain = 0.0f;
  bool blur = false, no_air = false;
  auto* azimuth = app.add_option("--azimuth", o.source.azimuth, "Degrees, 0 ahead, 90 left, 270 right");
  auto* elevation = app.add_option("--elevation", o.source.elevation, "Degrees, -90 below to 90 above");
  auto* distance = app.add_option("--distance", o.source.distance, "Metres (nearer than 1 m renders at 1 m)");
  auto* mask = app.add_option("--mask-angle", o.source.mask_angle, "Degrees; 180 leaves the spectrum flat");
  auto* reverb = app.add_option("--reverb", reverb_gain, "Switches the reverb on at this gain, 0 to 1");
  auto* blur_flag = app.add_flag("--blur", blur, "Switches the blur on");
  auto* air_flag = app.add_flag("--no-air-absorption", no_air, "Switches the air absorption off");

  std::string format = "float";
  app.add_option("--format", format, "Output samples: 32-bit float, or 16/24-bit PCM (clipped samples counted)")
      ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
  app.add_flag("--trim-latency", o.trim_latency, "Drop the direct path's 576-sample delay from the start");
  app.add_option("--plot", o.plot, "Also draw trajectories, per-ear level and ILD into this picture");
  app.add_option("--module", o.module, "The module library (default: $VELTO_MODULE, or found beside the tool)");
  app.add_flag("-q,--quiet", o.quiet, "No progress bar and no notices");

  for (CLI::Option* one : {input, signal, azimuth, elevation, distance, mask, reverb, blur_flag, air_flag}) {
    scene->excludes(one);
  }
  input->excludes(signal);
  duration->needs(signal);

  try {
    app.parse(argc, argv);
    if (o.scene_path.empty() && o.input.empty() && o.signal.empty()) {
      throw CLI::ValidationError("give an input file, --signal or --scene");
    }
  } catch (const CLI::ParseError& e) {
    return ParsedOptions{std::nullopt, app.exit(e)};
  }

  o.format = format == "pcm16"   ? SampleFormat::kPcm16
             : format == "pcm24" ? SampleFormat::kPcm24
                                 : SampleFormat::kFloat32;
  if (reverb->count() > 0) {
    checkOption(reverb_gain, 0.0, 1.0, "--reverb");
    o.source.reverb = true;
    o.source.reverb_gain = reverb_gain;
  }
  o.source.blur = blur;
  o.source.air_absorption = !no_air;
  checkOption(o.source.azimuth, -Limits::kAzimuthDeg, Limits::kAzimuthDeg, "--azimuth");
  checkOption(o.source.elevation, -Limits::kElevationDeg, Limits::kElevationDeg, "--elevation");
  checkOption(o.source.distance, 0.0, Limits::kMaxDistanceM, "--distance");
  if (!(o.source.distance > 0.0f)) throw RenderError("--distance must be above 0");
  checkOption(o.source.mask_angle, -Limits::kMaskAngleDeg, Limits::kMaskAngleDeg, "--mask-angle");
  checkOption(o.signal_duration_s, 0.0, Limits::kMaxSeconds, "--duration");
  if (!(o.signal_duration_s > 0.0)) throw RenderError("--duration must be above 0");
  return ParsedOptions{std::move(o), 0};
}

Scene sceneFromOptions(const Options& o) {
  if (!o.scene_path.empty()) return loadScene(o.scene_path);
  SourceSpec source;
  if (!o.signal.empty()) {
    source.name = o.signal;
    source.signal = testSignalFromName(o.signal);
    source.signal_duration_s = o.signal_duration_s;
  } else {
    source.name = o.input;
    source.file = o.input;
  }
  source.keyframes.push_back(Keyframe{0.0, o.source});
  Scene scene;
  scene.sources.push_back(std::move(source));
  return scene;
}

}  // namespace velto::render
