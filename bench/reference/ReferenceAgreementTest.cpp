// The module as it ships against its straightforward reference build (every
// partition, scalar products, one log10 and one power per compressor sample,
// the flat mask through its transform pair) on the pipeline's scenes: they
// differ by rounding only. The bounds are the differences bench_pipeline
// printed when the two builds were last compared (default -120.8 dB,
// reverb -122.8, blur -112.3, moving -116.4, the flat mask alone -130.5,
// relative to the reference's peak), each with 2 dB to spare.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "BuildComparison.h"

namespace velto_bench {
namespace {

struct Bound {
  const char* scene;
  double max_db;
};

TEST(ReferenceBuild, ThePipelineScenesDifferFromTheShippedBuildByRoundingOnly) {
  const Bound bounds[] = {{"default", -118.0}, {"reverb", -120.0}, {"blur", -110.0}, {"moving", -114.0}};
  for (const Bound& bound : bounds) {
    const auto scene = std::find_if(std::begin(kScenes), std::end(kScenes),
                                    [&](const SceneInfo& s) { return std::string_view(s.name) == bound.scene; });
    ASSERT_NE(scene, std::end(kScenes));
    const Difference d = compare(kOptimised.pipeline(scene->scene), kStraightforward.pipeline(scene->scene));
    EXPECT_LE(d.db, bound.max_db) << bound.scene << ": " << d.max_abs << " of a peak of " << d.peak;
    EXPECT_GT(d.peak, 0.1) << bound.scene << " rendered nothing";
  }
}

TEST(ReferenceBuild, TheFlatMaskSkipsItsTransformPairToWithinRounding) {
  const Difference d = compare(kOptimised.stage(Stage::kMask), kStraightforward.stage(Stage::kMask));
  EXPECT_LE(d.db, -128.0) << d.max_abs << " of a peak of " << d.peak;
}

}  // namespace
}  // namespace velto_bench
