#include "Options.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "AudioInput.h"
#include "FileIdentity.h"
#include "Plot.h"
#include "RenderError.h"
#include "SceneReader.h"
#include "velto/spatial_audio_extension.h"

#ifndef VELTO_RENDER_VERSION
#define VELTO_RENDER_VERSION "unknown"
#endif

namespace velto::render {

namespace {

constexpr const char* kDescription =
    "Renders mono sources to binaural stereo through the spatial-audio module, loaded as a host loads it.\n"
    "One source: velto-render in.wav -o out.wav --azimuth 90 --distance 2 ...\n"
    "            velto-render in.wav out.wav (without -o the last name is the output)\n"
    "A scene:    velto-render --scene scene.json -o out.wav\n"
    "A pipe:     velto-render - -o - < in.wav | play -";

// The gain on the mix takes a source's range.
constexpr NumberSetting kMixGain{{nullptr, "--gain"}, -Limits::kMaxGainDb, Limits::kMaxGainDb};

// The names on the command line: one input unless --signal or --scene
// gives the source, and then, as sox takes them, the output when -o does
// not give it.
void takeNames(Options& o, const std::string& last_name, bool output_given) {
  const char* source_option = !o.scene_path.empty() ? "--scene" : !o.signal.empty() ? "--signal" : nullptr;
  std::vector<std::string> names;
  for (const std::string* name : {static_cast<const std::string*>(&o.input), &last_name}) {
    if (!name->empty()) names.push_back(*name);
  }
  const size_t inputs = source_option != nullptr ? 0 : 1;
  if (!output_given && names.size() == inputs + 1) {
    o.output = names.back();
    names.pop_back();
  }
  o.input = names.empty() ? std::string() : names.front();
  if (names.size() > inputs) {
    throw CLI::ValidationError(source_option != nullptr
                                   ? names.front() + ": " + source_option + " gives the source, not an input file"
                                   : names.back() + ": one input only, and -o names the output");
  }
  if (source_option == nullptr && o.input.empty()) throw CLI::ValidationError("give an input file, --signal or --scene");
  if (o.output.empty()) {
    throw CLI::ValidationError("no output: give -o FILE, or name it after the input (velto-render in.wav out.wav)");
  }
}

std::string joined(const std::vector<std::string>& names, const char* between) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : between) + n;
  return text;
}

// What each option that takes a value wants, for the message when it is
// missing or unreadable: the parser's own ("--reverb: 1 required FLOAT
// missing") names a type, not what the option is for.
struct ValueWanted {
  const CLI::Option* option;
  std::string wanted;
};

// "-o/--output", "--reverb": the names a user may have typed.
std::string typedNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& s : option.get_snames()) names.push_back("-" + s);
  for (const std::string& l : option.get_lnames()) names.push_back("--" + l);
  return joined(names, "/");
}

// Where the parser's error is about a value missing or unreadable, the
// same error saying what the option wants: "--reverb needs a value: the
// reverb's gain, [0, 1]", followed by "(not \"left\")" for a value given.
std::optional<std::string> whatIsWanted(const CLI::ParseError& e, const std::vector<ValueWanted>& table) {
  const bool missing = dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr;
  const bool unreadable = dynamic_cast<const CLI::ConversionError*>(&e) != nullptr;
  if (!missing && !unreadable) return std::nullopt;
  // "NAME: 1 required FLOAT missing"; "Could not convert: NAME = VALUE".
  const std::string text = e.what();
  static constexpr std::string_view kConvert = "Could not convert: ";
  if (unreadable && text.rfind(kConvert, 0) != 0) return std::nullopt;
  const size_t from = unreadable ? kConvert.size() : 0;
  const size_t to = text.find(unreadable ? " = " : ": ", from);
  if (to == std::string::npos) return std::nullopt;
  const std::string name = text.substr(from, to - from);
  for (const ValueWanted& w : table) {
    if (w.option->get_name() != name) continue;
    std::string message = typedNames(*w.option) + " needs a value: " + w.wanted;
    if (unreadable) message += " (not " + quotedText(text.substr(to + 3)) + ")";
    return message;
  }
  return std::nullopt;
}

}  // namespace

ParsedOptions parseOptions(int argc, char** argv) {
  Options o;
  CLI::App app(kDescription, "velto-render");
  app.option_defaults()->always_capture_default();
  app.set_version_flag("--version", std::string("velto-render ") + VELTO_RENDER_VERSION);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("velto-render: error: ") + e.what() + "\nRun with --help for more information.\n";
  });

  std::string last_name;
  app.add_option("input", o.input,
                 "Audio file of the one source, any format libsndfile reads; - reads standard input");
  app.add_option("output", last_name, "The output, as -o gives it, when -o does not");
  auto* signal = app.add_option("--signal", o.signal, "Test signal as the one source instead of a file")
                     ->check(CLI::IsMember({"noise", "sweep", "clicks"}));
  auto* duration = app.add_option("--duration", o.signal_duration_s, "Length of --signal, seconds, " + rangeText(setting::kDuration));
  auto* scene = app.add_option("--scene", o.scene_path, "Scene file (JSON) with 1 to 64 moving sources");
  const std::string types = joined(writableTypeNames(), ", ");
  auto* output = app.add_option("-o,--output", o.output,
                                "Output file, stereo 48 kHz; its extension picks the type (" + types +
                                    "; none: wav); - writes standard output");

  // Numbers as given, checked before they become the module's floats.
  const SourceState defaults;
  double azimuth = defaults.azimuth, elevation = defaults.elevation, distance = defaults.distance,
         mask_angle = defaults.mask_angle, reverb_gain = 0.0;
  bool blur = false, no_air = false;
  auto* azimuth_option = app.add_option("--azimuth", azimuth,
                                        "Degrees, 0 ahead, 90 left, 270 right; " + rangeText(setting::kAzimuth));
  auto* elevation_option = app.add_option("--elevation", elevation,
                                          "Degrees, -90 below to 90 above; " + rangeText(setting::kElevation));
  auto* distance_option = app.add_option(
      "--distance", distance, "Metres, " + rangeText(setting::kDistance) + "; nearer than 1 m renders at 1 m");
  auto* mask = app.add_option("--mask-angle", mask_angle,
                              "Degrees, " + rangeText(setting::kMaskAngle) + "; 180 leaves the spectrum flat");
  auto* reverb = app.add_option("--reverb", reverb_gain,
                                "Switches the reverb on at this gain, " + rangeText(setting::kReverbGain) +
                                    " (default: off)")
                     ->default_str("");  // its absence is "off", not a gain
  auto* blur_flag = app.add_flag("--blur", blur, "Switches the blur on (it switches the reverb off)");
  auto* air_flag = app.add_flag("--no-air-absorption", no_air, "Switches the air absorption off (default: on)");
  auto* gain = app.add_option("--gain", o.gain_db, "Gain on the sum of the sources, dB, " + rangeText(kMixGain));
  // The listener's head, as a head tracker reports it.
  double head[3] = {0.0, 0.0, 0.0};
  const NumberSetting* head_settings[3] = {&setting::kListenerYaw, &setting::kListenerPitch, &setting::kListenerRoll};
  static constexpr const char* kHeadHelp[3] = {
      "Degrees the listener's head is turned to the left; ", "Degrees the listener's head is tilted up; ",
      "Degrees the listener's right ear is lowered; "};
  CLI::Option* head_options[3] = {};
  for (int k = 0; k < 3; ++k) {
    head_options[k] = app.add_option(head_settings[k]->name.option, head[k],
                                     kHeadHelp[k] + rangeText(*head_settings[k]) + " (a scene: its \"listener\")");
  }

  std::string type, samples;
  auto* type_option = app.add_option("--type", type, "Output type, overriding a missing or unknown extension: " + types)
      ->check(CLI::IsMember(writableTypeNames()));
  auto* format_option = app.add_option("--format", samples,
                 "Output samples: float, pcm16 or pcm24 (default: float; flac pcm24; none for ogg, opus, mp3); "
                 "PCM saturates, and the summary counts the clipped samples")
      ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
  app.add_flag("--trim-latency", o.trim_latency, "Drop the direct path's " + std::to_string(VELTO_DIRECT_LATENCY_FRAMES) +
                   "-sample delay from the start");
  auto* plot = app.add_option("--plot", o.plot,
                 "Also draw trajectories, per-ear level and ILD into this picture: " + plotExtensionsText());
  auto* module = app.add_option("--module", o.module, "The module library (default: $VELTO_MODULE, or found beside the tool)");
  app.add_flag("-q,--quiet", o.quiet, "Print nothing but errors: no progress bar, notices, warnings or summary");

  const std::vector<ValueWanted> wanted = {
      {signal, "a test signal: noise, sweep or clicks"},
      {duration, "the test signal's length, seconds, " + rangeText(setting::kDuration)},
      {scene, "a scene file (JSON)"},
      {output, "the output file, or - for standard output"},
      {azimuth_option, "degrees, " + rangeText(setting::kAzimuth)},
      {elevation_option, "degrees, " + rangeText(setting::kElevation)},
      {distance_option, "metres, " + rangeText(setting::kDistance)},
      {mask, "degrees, " + rangeText(setting::kMaskAngle)},
      {reverb, "the reverb's gain, " + rangeText(setting::kReverbGain)},
      {gain, "dB, " + rangeText(kMixGain)},
      {head_options[0], "degrees, " + rangeText(setting::kListenerYaw)},
      {head_options[1], "degrees, " + rangeText(setting::kListenerPitch)},
      {head_options[2], "degrees, " + rangeText(setting::kListenerRoll)},
      {type_option, "the output type: " + types},
      {format_option, "the output samples: float, pcm16 or pcm24"},
      {plot, "the picture's file: " + plotExtensionsText()},
      {module, "the module library's file"},
  };

  for (CLI::Option* one : {signal, azimuth_option, elevation_option, distance_option, mask, reverb, blur_flag, air_flag,
                           head_options[0], head_options[1], head_options[2]}) {
    scene->excludes(one);
  }
  duration->needs(signal);

  try {
    app.parse(argc, argv);
    takeNames(o, last_name, output->count() > 0);
  } catch (const CLI::ParseError& e) {
    // The parser's exit code stays: only the words change.
    if (const std::optional<std::string> message = whatIsWanted(e, wanted)) {
      return ParsedOptions{std::nullopt, app.exit(CLI::ParseError(*message, e.get_exit_code()))};
    }
    return ParsedOptions{std::nullopt, app.exit(e)};
  }

  o.format = chooseOutputFormat(o.output, type, samples);
  if (o.plot == "-") throw RenderError("--plot needs a file name: the picture does not go to standard output");
  if (!o.plot.empty() && sameFile(o.plot, o.output)) {
    throw RenderError("--plot " + o.plot + " and -o " + o.output + " name the same file");
  }
  // The one source's settings, through the checks a scene's keyframe takes.
  const Origin command_line = Origin::commandLine();
  SourceState& source = o.source;
  if (reverb->count() > 0) {
    source.reverb = true;
    source.reverb_gain = static_cast<float>(checked(setting::kReverbGain, reverb_gain, command_line));
  }
  source.blur = blur;
  source.air_absorption = !no_air;
  source.azimuth = static_cast<float>(checked(setting::kAzimuth, azimuth, command_line));
  source.elevation = static_cast<float>(checked(setting::kElevation, elevation, command_line));
  source.distance = static_cast<float>(checked(setting::kDistance, distance, command_line));
  source.mask_angle = static_cast<float>(checked(setting::kMaskAngle, mask_angle, command_line));
  o.listener.yaw_deg = static_cast<float>(checked(setting::kListenerYaw, head[0], command_line));
  o.listener.pitch_deg = static_cast<float>(checked(setting::kListenerPitch, head[1], command_line));
  o.listener.roll_deg = static_cast<float>(checked(setting::kListenerRoll, head[2], command_line));
  checked(setting::kDuration, o.signal_duration_s, command_line);
  checked(kMixGain, o.gain_db, command_line);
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
    source.name = displayName(o.input);
    source.file = o.input;
  }
  source.keyframes.push_back(Keyframe{0.0, o.source});
  Scene scene;
  const session::HeadOrientation& head = o.listener;
  if (head.yaw_deg != 0.0f || head.pitch_deg != 0.0f || head.roll_deg != 0.0f) {
    scene.listener.push_back(ListenerKeyframe{0.0, head});
  }
  checkKeyframe(nullptr, source.keyframes.front(), Origin::commandLine(), scene.warnings);
  scene.sources.push_back(std::move(source));
  return scene;
}

}  // namespace velto::render
