// Renders a scenario (a JSON list of setting changes per block) through the
// native engine and writes the input and both ears to one file, so that the
// browser tests can replay the same input and settings through the
// WebAssembly build and compare sample by sample. With --checksum it prints
// one line per scenario instead: the FNV-1a 64 fingerprint of both ears'
// bits, to compare builds that cannot share a file (an emulated aarch64 run,
// another machine). With --bench it prints the native cost per block of one
// instance at default settings (or with reverb on).
//
//   velto_web_reference [--kernel NAME] SCENARIO.json OUT.bin
//   velto_web_reference [--kernel NAME] --checksum SCENARIO.json...
//   velto_web_reference --kernels        (the spectrum kernels this CPU runs, best first)
//   velto_web_reference --bench BLOCKS [reverb]
//
// --kernel puts that spectrum kernel in use instead of the best one.
// A scenario's "input_gain" (default 1) scales the noise.
//
// OUT.bin, little-endian: int32 blocks, int32 frames per block, then float32
// input[blocks * frames], left[...], right[...].
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsp/AudioBlock.h"
#include "dsp/DenormalGuard.h"
#include "dsp/SpectrumKernel.h"
#include "dsp/SpectrumMultiplier.h"
#include "engine/SpatialAudioProcessor.h"

namespace {

using velto::kBlockFrames;

// White noise in [-0.5, 0.5) from xorshift32: the same stream on every platform.
std::vector<float> noise(std::size_t count, uint32_t seed) {
  std::vector<float> out(count);
  uint32_t state = seed ? seed : 1u;
  for (float& sample : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  return out;
}

int apply(velto::SpatialAudioProcessor& engine, const nlohmann::json& command) {
  const std::string op = command.at("op");
  if (op == "position") return engine.setPosition(command.at("azimuth"), command.at("elevation"));
  if (op == "distance") return engine.setDistance(command.at("metres"));
  if (op == "mask_angle") return engine.setMaskAngle(command.at("degrees"));
  if (op == "reverb_gain") return engine.setReverbGain(command.at("gain"));
  if (op == "flag") return engine.setFlag(command.at("id"), command.at("on").get<bool>());
  throw std::runtime_error("unknown op " + op);
}

struct Rendering {
  int32_t blocks = 0;
  std::vector<float> input, left, right;
};

// Returns false (with a message) when the scenario cannot be read or the
// engine rejects one of its commands.
bool render(const char* scenario_path, Rendering& out) {
  std::ifstream scenario_file(scenario_path);
  if (!scenario_file) {
    std::fprintf(stderr, "velto_web_reference: cannot read %s\n", scenario_path);
    return false;
  }
  const nlohmann::json scenario = nlohmann::json::parse(scenario_file);
  const int32_t blocks = scenario.at("blocks");
  const std::size_t samples = static_cast<std::size_t>(blocks) * kBlockFrames;
  std::vector<float> input = noise(samples, scenario.at("seed").get<uint32_t>());
  const float input_gain = scenario.value("input_gain", 1.0f);
  for (float& sample : input) sample *= input_gain;
  std::vector<float> left(samples), right(samples);

  velto::SpatialAudioProcessor engine;
  const auto& commands = scenario.at("commands");
  for (int32_t b = 0; b < blocks; ++b) {
    for (const auto& command : commands) {
      if (command.at("block") == b && apply(engine, command) < 0) {
        std::fprintf(stderr, "velto_web_reference: rejected %s\n", command.dump().c_str());
        return false;
      }
    }
    const std::size_t at = static_cast<std::size_t>(b) * kBlockFrames;
    velto::DenormalGuard guard;
    if (engine.process(&input[at], &left[at], &right[at], kBlockFrames) != 0) return false;
  }
  out = {blocks, std::move(input), std::move(left), std::move(right)};
  return true;
}

int writeRendering(const char* scenario_path, const char* out_path) {
  Rendering r;
  if (!render(scenario_path, r)) return 1;
  std::ofstream out(out_path, std::ios::binary);
  // Little-endian on every host (s390x's renders compare with x86's).
  const auto put = [&out](uint32_t bits) {
    const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                           static_cast<char>(bits >> 24)};
    out.write(bytes, sizeof bytes);
  };
  put(static_cast<uint32_t>(r.blocks));
  put(static_cast<uint32_t>(kBlockFrames));
  for (const std::vector<float>* channel : {&r.input, &r.left, &r.right}) {
    for (float v : *channel) put(std::bit_cast<uint32_t>(v));
  }
  return out ? 0 : 1;
}

// FNV-1a 64 over the little-endian bytes of the left ear's floats, then the
// right ear's.
uint64_t fingerprint(const Rendering& r) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const std::vector<float>* channel : {&r.left, &r.right}) {
    for (float sample : *channel) {
      uint32_t bits;
      std::memcpy(&bits, &sample, sizeof bits);
      for (int byte = 0; byte < 4; ++byte) h = (h ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    }
  }
  return h;
}

int printChecksums(const std::vector<const char*>& scenario_paths) {
  for (const char* path : scenario_paths) {
    Rendering r;
    if (!render(path, r)) return 1;
    float peak = 0.0f;
    for (const std::vector<float>* channel : {&r.left, &r.right})
      for (float sample : *channel) peak = std::max(peak, std::fabs(sample));
    const std::string name = std::filesystem::path(path).stem().string();
    std::printf("%s: %d blocks, kernel %s, peak %.6f, fnv1a64 %016llx\n", name.c_str(), r.blocks,
                velto::SpectrumMultiplier::kernelName(), static_cast<double>(peak),
                static_cast<unsigned long long>(fingerprint(r)));
  }
  return 0;
}

// The same loop the browser test times: one instance, default settings (or
// reverb on), noise in; the fastest of five runs, since other load only ever
// adds time.
int bench(int32_t blocks, bool reverb) {
  const std::vector<float> input = noise(kBlockFrames, 7u);
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  velto::SpatialAudioProcessor engine;
  engine.setFlag(velto::SpatialAudioProcessor::kReverbFlag, reverb);
  double best_us = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t b = 0; b < blocks; ++b) {
      velto::DenormalGuard guard;
      engine.process(input.data(), left.data(), right.data(), kBlockFrames);
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best_us = std::min(best_us, took.count() / blocks);
  }
  std::printf("{\"us_per_block\": %.3f, \"blocks\": %d}\n", best_us, blocks);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args(argv + 1, argv + argc);
  if ((args.size() == 2 || args.size() == 3) && std::string(args[0]) == "--bench") {
    return bench(std::max(1, std::atoi(args[1])), args.size() == 3 && std::string(args[2]) == "reverb");
  }
  if (args.size() == 1 && std::string(args[0]) == "--kernels") {
    for (const velto::SpectrumKernel* kernel : velto::SpectrumMultiplier::available()) std::printf("%s\n", kernel->name);
    return 0;
  }
  if (args.size() >= 2 && std::string(args[0]) == "--kernel") {
    if (!velto::SpectrumMultiplier::select(args[1])) {
      std::fprintf(stderr, "velto_web_reference: this CPU or build has no spectrum kernel '%s'\n", args[1]);
      return 1;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() >= 2 && std::string(args[0]) == "--checksum") return printChecksums({args.begin() + 1, args.end()});
  if (args.size() == 2) return writeRendering(args[0], args[1]);
  std::fprintf(stderr,
               "usage: velto_web_reference [--kernel NAME] SCENARIO.json OUT.bin\n"
               "       velto_web_reference [--kernel NAME] --checksum SCENARIO.json...\n"
               "       velto_web_reference --kernels | --bench BLOCKS [reverb]\n");
  return 2;
}
