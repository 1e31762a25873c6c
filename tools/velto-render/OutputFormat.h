#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velto::render {

// What the output file holds, chosen before anything is opened: a pure
// table and a choice from it, no I/O.

enum class SampleFormat { kFloat32, kPcm16, kPcm24 };

// The file types the output can take, named as on the command line.
enum class OutputType { kWav, kFlac, kOgg, kOpus, kAiff, kCaf, kMp3 };

struct OutputFormat {
  OutputType type = OutputType::kWav;
  std::optional<SampleFormat> samples;  // none for the lossy types
};

inline constexpr int kOutputChannels = 2;

// The output's format from its file name and the --type and --format
// options: the type follows a known extension, --type overrides a missing or
// unknown one, and a type or sample format that contradicts the extension,
// or that this libsndfile cannot write, is a RenderError.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& type_option,
                                const std::string& samples_option);
// The types this libsndfile can write, by name ("wav", "flac", ...).
std::vector<std::string> writableTypeNames();
// How an output path appears in messages ("-": standard output).
std::string displayedOutput(const std::string& path);

const char* typeName(OutputType type);
// libsndfile's format code: container, codec or sample format.
int sndfileFormat(const OutputFormat& format);
// libsndfile's code for the samples alone, as a raw stream carries them.
int sndfileSubtype(SampleFormat samples);
int bytesPerSample(SampleFormat samples);
// Whether an encoder can write the type to a pipe: its header needs no
// length filled in at the end (WAV's own writer announces none).
bool streams(OutputType type);

}  // namespace velto::render
