// velto-figures: dumps the built-in HRIR set along the horizontal plane, its
// record and the measured pair at every direction of the SOFA set it was
// baked from, and the direction equaliser's impulse responses at its zones,
// as JSON on standard output, for plot_figures.py to draw the README's
// pictures:
//   velto-figures | /usr/bin/python3 plot_figures.py OUTPUT_FOLDER
#include <cstdio>
#include <vector>

#include "binaural/HrirDatabase.h"
#include "conditioning/DirectEqualizer.h"
#include "dsp/AudioBlock.h"
#include "data/HrirTable.h"
#include "data/hrir/SofaSet.h"

namespace {

constexpr int kEqResponseSamples = 8192;  // long enough for the narrowest band to ring out

struct Direction {
  const char* zone;
  float azimuth, elevation;
  const char* label;
};

// Each zone at its centre (weight 1) and part way to its edge.
constexpr Direction kEqDirections[] = {
    {"front", 0, 0, "0°, 0° (weight 1)"},      {"front", 10, 0, "10°, 0° (weight 0.75)"},
    {"rear", 180, 0, "180°, 0° (weight 1)"},   {"rear", 170, 0, "170°, 0° (weight 0.75)"},
    {"below", 0, -90, "0°, -90° (weight 1)"},  {"below", 0, -70, "0°, -70° (weight 0.5)"},
    {"above", 0, 90, "0°, 90° (weight 1)"},    {"above", 0, 70, "0°, 70° (weight 0.5)"},
};

void printArray(const float* x, int n) {
  std::printf("[");
  for (int i = 0; i < n; ++i) std::printf(i ? ",%.9g" : "%.9g", x[i]);
  std::printf("]");
}

}  // namespace

int main() {
  std::printf("{\"sample_rate\":48000,\"hrir\":[");
  std::vector<float> record(velto::HrirDatabase::kMaxLookupSamples);
  for (int azimuth = 0; azimuth < 360; ++azimuth) {
    velto::HrirDatabase::lookup(static_cast<float>(azimuth), 0.0f, velto::HrirDatabase::kMaxLookupSamples,
                                record.data());
    std::printf(azimuth ? ",{\"azimuth\":%d,\"left\":" : "{\"azimuth\":%d,\"left\":", azimuth);
    printArray(record.data(), velto::data::kHrirTaps);
    std::printf(",\"right\":");
    printArray(record.data() + velto::data::kHrirTaps, velto::data::kHrirTaps);
    std::printf("}");
  }
  std::printf("],\"measured\":[");
  const velto::data::hrir::SofaSet set(VELTO_HRIR_SOFA_PATH);
  for (int m = 0; m < set.measurements(); ++m) {
    velto::HrirDatabase::lookup(static_cast<float>(set.azimuthDeg(m)), static_cast<float>(set.elevationDeg(m)),
                                velto::HrirDatabase::kMaxLookupSamples, record.data());
    std::printf(m ? ",{\"azimuth\":%.3f,\"elevation\":%.3f,\"left\":" : "{\"azimuth\":%.3f,\"elevation\":%.3f,\"left\":",
                set.azimuthDeg(m), set.elevationDeg(m));
    printArray(set.left(m), set.length());
    std::printf(",\"right\":");
    printArray(set.right(m), set.length());
    std::printf(",\"table_left\":");
    printArray(record.data(), velto::data::kHrirTaps);
    std::printf(",\"table_right\":");
    printArray(record.data() + velto::data::kHrirTaps, velto::data::kHrirTaps);
    std::printf("}");
  }
  std::printf("],\"equaliser\":[");
  // Whole blocks, the response's samples and the rest of the last block.
  std::vector<float> impulse((kEqResponseSamples + velto::kBlockFrames - 1) / velto::kBlockFrames * velto::kBlockFrames,
                             0.0f);
  bool first = true;
  for (const Direction& d : kEqDirections) {
    velto::DirectEqualizer eq;
    eq.setDirection(d.azimuth, d.elevation);
    std::fill(impulse.begin(), impulse.end(), 0.0f);
    impulse[0] = 1.0f;
    for (std::size_t at = 0; at < impulse.size(); at += velto::kBlockFrames) {
      const velto::BlockOut block(impulse.data() + at, velto::kBlockFrames);
      eq.process(block, block);
    }
    std::printf("%s{\"zone\":\"%s\",\"label\":\"%s\",\"response\":", first ? "" : ",", d.zone, d.label);
    printArray(impulse.data(), kEqResponseSamples);
    std::printf("}");
    first = false;
  }
  std::printf("]}\n");
  return 0;
}
