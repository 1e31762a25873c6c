// The engine on a listener's own HRIR set, made from the SOFA sets the tests
// make (support/make_sofa_sets.py) and from the baked KEMAR file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binaural/HrirSet.h"
#include "data/hrir/HrirTableBuilder.h"
#include "dsp/AudioBlock.h"
#include "engine/SpatialAudioProcessor.h"
#include "support/ExpectCues.h"
#include "support/InterauralCues.h"
#include "support/Signals.h"
#include "support/SofaReading.h"

namespace velto {
namespace {

std::string setPath(const std::string& name) {
  const char* folder = std::getenv("VELTO_SOFA_SETS");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

std::shared_ptr<const HrirSet> setOf(const data::hrir::HrirTable& table) {
  return HrirSet::fromTable(table.responses, table.cell_runs);
}

// Two seconds of noise from one direction; the last 1.5 s of both ears.
void render(SpatialAudioProcessor& engine, float azimuth, std::vector<float>& left, std::vector<float>& right) {
  constexpr int kBlocks = 200, kSettledBlocks = 50;
  const std::vector<float> noise = test::noise(static_cast<std::size_t>(kBlocks) * kBlockFrames, 7);
  std::vector<float> in(kBlockFrames), l(kBlockFrames), r(kBlockFrames);
  engine.setPosition(azimuth, 0.0f);
  left.clear();
  right.clear();
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kBlockFrames; ++i) in[i] = 0.1f * noise[static_cast<std::size_t>(b) * kBlockFrames + i];
    engine.process(in.data(), l.data(), r.data(), kBlockFrames);
    if (b < kSettledBlocks) continue;
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
  }
}

// The engine on the spherical head renders the model's interaural cues:
// noise from 90 and 270 degrees comes out with the model's low-frequency
// delay (37 samples, 0.77 ms, at 48 kHz) to within a sample and its
// octave-band level differences (2.4 dB at 500 Hz to 16 dB at 8 kHz) to
// within 1 dB, at both rates the model is measured at. The model's cues
// are measured the same way on its own responses at the direction; what
// the engine adds to both ears alike (equaliser, mask, air absorption)
// changes neither.
TEST(ListenerSetTest, AnEngineOnTheSphericalHeadRendersItsDelayAndLevelDifferences) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  for (const char* file : {"sphere-44k1.sofa", "sphere-96k.sofa"}) {
    SCOPED_TRACE(file);
    const data::hrir::SofaSet sofa(setPath(file));
    SpatialAudioProcessor engine(setOf(data::hrir::buildHrirTable(sofa)));
    for (const float azimuth : {90.0f, 270.0f}) {
      SCOPED_TRACE(azimuth);
      const int m = sofa.nearest(azimuth, 0.0, 1.0);
      const test::InterauralCues model = test::interauralCues(sofa.left(m), sofa.right(m), sofa.length());
      std::vector<float> left, right;
      render(engine, azimuth, left, right);
      const test::InterauralCues rendered = test::interauralCues(left.data(), right.data(), left.size());
      const std::string what = std::string(file) + " at " + std::to_string(static_cast<int>(azimuth));
      test::expectCuesNear(rendered, model, what.c_str());
      EXPECT_NEAR(std::fabs(model.delay_samples), 37.0, 1.0);
    }
  }
}

// The KEMAR file rebuilt at run time is the built-in set: an engine on it
// renders the built-in engine's bits.
TEST(ListenerSetTest, TheKemarFileRebuiltAtRunTimeRendersTheBuiltInBits) {
  VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS();
  SpatialAudioProcessor rebuilt(setOf(data::hrir::buildHrirTableFromFile(VELTO_HRIR_SOFA_PATH)));
  SpatialAudioProcessor built_in;
  std::vector<float> a_left, a_right, b_left, b_right;
  for (const float azimuth : {30.0f, 250.0f}) {
    render(rebuilt, azimuth, a_left, a_right);
    render(built_in, azimuth, b_left, b_right);
    EXPECT_EQ(a_left, b_left);
    EXPECT_EQ(a_right, b_right);
  }
}

}  // namespace
}  // namespace velto
