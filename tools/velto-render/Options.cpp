#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <iterator>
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
  // Both sets how many input names are allowed and supplies the option's name for the error below.
  const char* source_option = !o.scene_path.empty() ? "--scene" : !o.signal.empty() ? "--signal" : nullptr;
  std::vector<std::string> names;
  for (const std::string* name : {static_cast<const std::string*>(&o.input), &last_name}) {
    if (!name->empty()) names.push_back(*name);
  }
  const size_t inputs = source_option != nullptr ? 0 : 1;
  // Exactly one name more than the inputs is the output. For "in.wav out.wav" inputs is 1 and
  // names holds 2, so out.wav is taken; for "--signal noise out.wav" inputs is 0, and the lone
  // name, which the parser had put in o.input, moves to the output.
  if (!output_given && names.size() == inputs + 1) {
    o.output = names.back();
    names.pop_back();
  }
  // Rewritten even when nothing is left, so that a name taken as the output does not stay behind
  // as the input.
  o.input = names.empty() ? std::string() : names.front();
  // Reached with -o and a surplus name, or with two names beside --signal or --scene: 2 is not 0 +
  // 1, so neither was taken as the output.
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

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The toggle whose option a number shares (the reverb's gain switches the
// reverb on), if any.
const session::Control* toggleWithOption(const char* option) {
  for (const session::Control& c : session::kControls)
    if (c.isToggle() && c.render_option != nullptr && std::string_view(c.render_option) == option) return &c;
  return nullptr;
}

// One control's option, what a value must be (for one that takes a value),
// and how what it was given reaches the source.
struct ControlOption {
  CLI::Option* option = nullptr;
  std::string wanted;
  std::function<void(SourceState&, const Origin&)> take;
};

// What the parser writes the controls' options into, by row.
struct ControlValues {
  std::array<double, session::kControlCount> numbers{};
  std::array<bool, session::kControlCount> flags{};
};

// Every control with an option, in the table's order: a number takes its
// value (and, where its option is a toggle's, switches that on); a toggle's
// flag turns it from its default. values must outlive the parse.
std::vector<ControlOption> addControlOptions(CLI::App& app, ControlValues& values) {
  std::vector<ControlOption> options;
  for (size_t i = 0; i < session::kControlCount; ++i) {
    const session::Control& c = session::kControls[i];
    if (c.render_option == nullptr) continue;
    const NumberSetting& range = setting::kControls[i];
    ControlOption added;
    if (c.isToggle()) {
      if (std::any_of(std::begin(session::kControls), std::end(session::kControls), [&](const session::Control& n) {
            return !n.isToggle() && n.render_option != nullptr && std::string_view(n.render_option) == c.render_option;
          }))
        continue;  // the number's option sets it
      const std::string help = c.defaultOn() ? "Switches the " + lowerCase(c.label) + " off (default: on)"
                                             : "Switches the " + lowerCase(c.label) + " on (" + c.description + ")";
      added.option = app.add_flag(c.render_option, values.flags[i], help);
      added.take = [&c, &on = values.flags[i]](SourceState& s, const Origin&) {
        if (on) s.*c.toggle = !c.defaultOn();
      };
    } else if (const session::Control* toggle = toggleWithOption(c.render_option)) {
      added.option = app.add_option(c.render_option, values.numbers[i],
                                    "Switches the " + lowerCase(toggle->label) + " on at this " + c.quantity + ", " +
                                        rangeText(range) + " (default: off)")
                         ->default_str("");  // its absence is "off", not a value
      added.wanted = "the " + lowerCase(toggle->label) + "'s " + c.quantity + ", " + rangeText(range);
      added.take = [&c, &range, toggle, option = added.option, &given = values.numbers[i]](SourceState& s,
                                                                                          const Origin& origin) {
        if (option->count() == 0) return;
        s.*toggle->toggle = true;
        s.*c.number = static_cast<float>(checked(range, given, origin));
      };
    } else {
      values.numbers[i] = c.default_value;
      added.option = app.add_option(c.render_option, values.numbers[i],
                                    capitalised(c.quantity) + ", " + c.description + "; " + rangeText(range));
      added.wanted = std::string(c.quantity) + ", " + rangeText(range);
      added.take = [&c, &range, &given = values.numbers[i]](SourceState& s, const Origin& origin) {
        s.*c.number = static_cast<float>(checked(range, given, origin));
      };
    }
    options.push_back(std::move(added));
  }
  return options;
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

  // Each control's option, from its row: numbers as given, checked before
  // they become the module's floats.
  ControlValues control_values;
  const std::vector<ControlOption> controls = addControlOptions(app, control_values);
  auto* gain = app.add_option("--gain", o.gain_db, "Gain on the sum of the sources, dB, " + rangeText(kMixGain));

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
  auto* hrtf = app.add_option("--hrtf", o.hrtf,
                 "A listener's own HRTF set, a SOFA file (SimpleFreeFieldHRIR), for every source instead of the "
                 "module's built-in one; over a scene's \"hrtf\"");
  app.add_flag("-q,--quiet", o.quiet, "Print nothing but errors: no progress bar, notices, warnings or summary");

  std::vector<ValueWanted> wanted = {
      {signal, "a test signal: noise, sweep or clicks"},
      {duration, "the test signal's length, seconds, " + rangeText(setting::kDuration)},
      {scene, "a scene file (JSON)"},
      {output, "the output file, or - for standard output"},
      {gain, "dB, " + rangeText(kMixGain)},
      {type_option, "the output type: " + types},
      {hrtf, "a SOFA file"},
      {format_option, "the output samples: float, pcm16 or pcm24"},
      {plot, "the picture's file: " + plotExtensionsText()},
      {module, "the module library's file"},
  };

  for (const ControlOption& c : controls) {
    if (!c.wanted.empty()) wanted.push_back({c.option, c.wanted});
    scene->excludes(c.option);
  }
  scene->excludes(signal);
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
  for (const ControlOption& c : controls) c.take(o.source, command_line);
  checked(setting::kDuration, o.signal_duration_s, command_line);
  checked(kMixGain, o.gain_db, command_line);
  return ParsedOptions{std::move(o), 0};
}

Scene sceneFromOptions(const Options& o) {
  if (!o.scene_path.empty()) {
    Scene scene = loadScene(o.scene_path);
    if (!o.hrtf.empty()) scene.hrtf = o.hrtf;
    return scene;
  }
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
  // The head, as a scene's "listener" holds it.
  const session::HeadOrientation head{o.source.listener_yaw_deg, o.source.listener_pitch_deg,
                                      o.source.listener_roll_deg};
  if (head.yaw_deg != 0.0f || head.pitch_deg != 0.0f || head.roll_deg != 0.0f) {
    scene.listener.push_back(ListenerKeyframe{0.0, head});
  }
  checkKeyframe(nullptr, source.keyframes.front(), Origin::commandLine(), scene.warnings);
  scene.sources.push_back(std::move(source));
  scene.hrtf = o.hrtf;
  return scene;
}

}  // namespace velto::render
