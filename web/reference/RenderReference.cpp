// Renders a scenario (a JSON list of setting changes per block) through the
// native engine and writes the input and both ears to one file, so that the
// browser tests can replay the same input and settings through the
// WebAssembly build and compare sample by sample. With --bench it instead
// prints the native cost per block of one instance at default settings (or
// with reverb on).
//
//   velto_web_reference SCENARIO.json OUT.bin
//   velto_web_reference --bench BLOCKS [reverb]
//
// OUT.bin, little-endian: int32 blocks, int32 frames per block, then float32
// input[blocks * frames], left[...], right[...].
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsp/AudioBlock.h"
#include "dsp/DenormalGuard.h"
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

int render(const char* scenario_path, const char* out_path) {
  std::ifstream scenario_file(scenario_path);
  if (!scenario_file) {
    std::fprintf(stderr, "velto_web_reference: cannot read %s\n", scenario_path);
    return 1;
  }
  const nlohmann::json scenario = nlohmann::json::parse(scenario_file);
  const int32_t blocks = scenario.at("blocks");
  const std::size_t samples = static_cast<std::size_t>(blocks) * kBlockFrames;
  std::vector<float> input = noise(samples, scenario.at("seed").get<uint32_t>());
  std::vector<float> left(samples), right(samples);

  velto::SpatialAudioProcessor engine;
  const auto& commands = scenario.at("commands");
  for (int32_t b = 0; b < blocks; ++b) {
    for (const auto& command : commands) {
      if (command.at("block") == b && apply(engine, command) < 0) {
        std::fprintf(stderr, "velto_web_reference: rejected %s\n", command.dump().c_str());
        return 1;
      }
    }
    const std::size_t at = static_cast<std::size_t>(b) * kBlockFrames;
    velto::DenormalGuard guard;
    if (engine.process(&input[at], &left[at], &right[at], kBlockFrames) != 0) return 1;
  }

  std::ofstream out(out_path, std::ios::binary);
  const int32_t header[2] = {blocks, kBlockFrames};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (const std::vector<float>* channel : {&input, &left, &right}) {
    out.write(reinterpret_cast<const char*>(channel->data()), static_cast<std::streamsize>(samples * sizeof(float)));
  }
  return out ? 0 : 1;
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
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--bench") {
    return bench(std::max(1, std::atoi(argv[2])), argc == 4 && std::string(argv[3]) == "reverb");
  }
  if (argc == 3) return render(argv[1], argv[2]);
  std::fprintf(stderr, "usage: velto_web_reference SCENARIO.json OUT.bin | --bench BLOCKS [reverb]\n");
  return 2;
}
