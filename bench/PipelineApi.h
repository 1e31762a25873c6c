#pragma once

#include <memory>

// What the benchmarks drive, built twice: once from the module as it ships
// (kOptimised) and once from the straightforward reference build of the same
// sources (kStraightforward). The reference build renames the module's
// namespace, so this header names nothing of the module.
namespace velto_bench {

// Settings of a measured instance. Every scene puts the source in the front
// zone (azimuth 20 degrees, elevation 0) at 2 m with air absorption on.
enum class Scene { kDefault, kReverb, kBlur, kMoving };

// The stages of the block pipeline, each run alone on one 480-sample block.
enum class Stage { kMask, kBlur, kAir, kEq, kAnechoic, kReverb, kCompressors };

// One 480-sample block in, one stereo block out.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual void process(const float* input, float* left, float* right) = 0;
};

struct Api {
  const char* name;
  std::unique_ptr<Runner> (*pipeline)(Scene scene);
  // Null when the build has no such stage yet.
  std::unique_ptr<Runner> (*stage)(Stage stage);
};

extern const Api kOptimised;
extern const Api kStraightforward;
// The module as it ships but for its log10 and power, taken from the C
// library as before the module had its own: the loud path's cost then.
extern const Api kPlatformMaths;

}  // namespace velto_bench
