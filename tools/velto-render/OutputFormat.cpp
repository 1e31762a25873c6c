/*
 * Chooses the output's container, codec and sample format from one static table, then asks
 * libsndfile whether it can write the combination. The lookups hand out references and pointers to
 * the table's rows, which live until the program ends, so two rows can be compared by address.
 * chooseOutputFormat settles the type first, then the samples that type may hold, and checks with
 * the library last.
 */
#include "OutputFormat.h"

#include <sndfile.h>

#include "BlockFormat.h"
#include "Paths.h"
#include "RenderError.h"

namespace velto::render {

namespace {

// One row per output type. Lossy rows leave both default_samples and samples empty, and the rest
// of the code relies on the two agreeing.
struct TypeInfo {
  OutputType type;
  const char* name;
  std::vector<const char*> extensions;
  int major;  // libsndfile container and, for lossy types, codec
  std::optional<SampleFormat> default_samples;
  std::vector<SampleFormat> samples;  // the sample formats the type holds; none: lossy
  bool streams;
};

const std::vector<TypeInfo>& types() {
  using S = SampleFormat;
  static const std::vector<TypeInfo> table = {
      {OutputType::kWav, "wav", {"wav"}, SF_FORMAT_WAV, S::kFloat32, {S::kFloat32, S::kPcm16, S::kPcm24}, true},
      {OutputType::kFlac, "flac", {"flac"}, SF_FORMAT_FLAC, S::kPcm24, {S::kPcm16, S::kPcm24}, true},
      {OutputType::kOgg, "ogg", {"ogg", "oga"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, std::nullopt, {}, true},
      {OutputType::kOpus, "opus", {"opus"}, SF_FORMAT_OGG | SF_FORMAT_OPUS, std::nullopt, {}, true},
      {OutputType::kAiff, "aiff", {"aiff", "aif"}, SF_FORMAT_AIFF, S::kFloat32, {S::kFloat32, S::kPcm16, S::kPcm24},
       false},
      {OutputType::kCaf, "caf", {"caf"}, SF_FORMAT_CAF, S::kFloat32, {S::kFloat32, S::kPcm16, S::kPcm24}, false},
      {OutputType::kMp3, "mp3", {"mp3"}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, std::nullopt, {}, true},
  };
  return table;
}

const TypeInfo& info(OutputType type) {
  for (const TypeInfo& t : types()) {
    if (t.type == type) return t;
  }
  // Each OutputType has a row, so this only gives the function a valid reference to return; a new
  // type needs its row or it would pass for WAV.
  return types().front();
}

// Asks by format code alone and opens no file; rate and channels are filled in because
// sf_format_check judges them too.
bool writable(const OutputFormat& format) {
  SF_INFO probe{};
  probe.samplerate = kRateInt;
  probe.channels = kOutputChannels;
  probe.format = sndfileFormat(format);
  return sf_format_check(&probe) != 0;
}

// These spellings are matched against --format in chooseOutputFormat, so they must stay equal to
// the values the option accepts.
const char* samplesName(SampleFormat samples) {
  switch (samples) {
    case SampleFormat::kPcm16: return "pcm16";
    case SampleFormat::kPcm24: return "pcm24";
    case SampleFormat::kFloat32: break;
  }
  return "float";
}

// Expects the dot and lower case, as in ".oga"; an empty extension matches no row.
const TypeInfo* typeByExtension(const std::string& extension) {
  for (const TypeInfo& t : types()) {
    for (const char* e : t.extensions) {
      if (extension == std::string(".") + e) return &t;
    }
  }
  return nullptr;
}

const TypeInfo* typeByName(const std::string& name) {
  for (const TypeInfo& t : types()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

}  // namespace

const char* typeName(OutputType type) { return info(type).name; }

int sndfileSubtype(SampleFormat samples) {
  switch (samples) {
    case SampleFormat::kPcm16: return SF_FORMAT_PCM_16;
    case SampleFormat::kPcm24: return SF_FORMAT_PCM_24;
    case SampleFormat::kFloat32: break;
  }
  return SF_FORMAT_FLOAT;
}

int bytesPerSample(SampleFormat samples) {
  switch (samples) {
    case SampleFormat::kPcm16: return 2;
    case SampleFormat::kPcm24: return 3;
    case SampleFormat::kFloat32: break;
  }
  return 4;
}

int sndfileFormat(const OutputFormat& format) {
  // WAV with kPcm16 gives SF_FORMAT_WAV | SF_FORMAT_PCM_16; a lossy type adds nothing, its codec
  // being in major already.
  return info(format.type).major | (format.samples ? sndfileSubtype(*format.samples) : 0);
}

bool streams(OutputType type) { return info(type).streams; }

std::vector<std::string> writableTypeNames() {
  std::vector<std::string> names;
  for (const TypeInfo& t : types()) {
    // Tested with the type's default samples, so a type whose codec this libsndfile lacks drops
    // out of the list.
    if (writable(OutputFormat{t.type, t.default_samples})) names.push_back(t.name);
  }
  return names;
}

std::string displayedOutput(const std::string& path) { return path == "-" ? "standard output" : path; }

OutputFormat chooseOutputFormat(const std::string& path, const std::string& type_option,
                                const std::string& samples_option) {
  const std::string name = displayedOutput(path);
  const std::string extension = path == "-" ? std::string() : lowercaseExtension(path);
  const TypeInfo* by_extension = typeByExtension(extension);
  const TypeInfo* by_option = typeByName(type_option);
  // Compares rows, not spellings: out.oga with --type ogg reaches one row and passes, out.flac
  // with --type wav is refused.
  if (by_extension != nullptr && by_option != nullptr && by_extension != by_option) {
    throw RenderError(name + ": the name says " + by_extension->name + " but --type says " + by_option->name);
  }
  const TypeInfo* chosen = by_option != nullptr ? by_option : by_extension;
  if (chosen == nullptr) {
    // No extension (standard output, /dev/null): WAV, as most players expect.
    if (!extension.empty()) {
      throw RenderError(name + ": unknown file type \"" + extension + "\" (give --type, or name it .wav, .flac, ...)");
    }
    chosen = &info(OutputType::kWav);
  }

  OutputFormat format{chosen->type, chosen->default_samples};
  if (!samples_option.empty()) {
    if (chosen->samples.empty()) {
      throw RenderError(std::string("--format ") + samples_option + ": " + chosen->name +
                        " is a lossy format and has no sample format to choose");
    }
    // The default is cleared first so that an empty value after the loop means no match; otherwise
    // float for FLAC would quietly become pcm24.
    format.samples.reset();
    for (SampleFormat s : chosen->samples) {
      if (samples_option == samplesName(s)) format.samples = s;
    }
    if (!format.samples) {
      throw RenderError(std::string("--format ") + samples_option + ": " + chosen->name + " cannot hold it");
    }
  }
  // The table says what a type can hold, and this asks whether the libsndfile in use can write it,
  // before any output is opened.
  if (!writable(format)) {
    throw RenderError(name + ": this libsndfile cannot write " + chosen->name +
                      (format.samples ? std::string(" ") + samplesName(*format.samples) : std::string()));
  }
  return format;
}

}  // namespace velto::render
