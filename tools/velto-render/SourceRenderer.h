#pragma once

#include "session/SourceSettings.h"

namespace velto::render {

// One source of a scene, whichever route renders it: the module through its
// callback (SourceInstance) or the engine through the host half on a
// listener's own set (SessionInstance).
class SourceRenderer {
 public:
  virtual ~SourceRenderer() = default;
  // The settings for the next block.
  virtual void apply(const session::SourceSettings& settings) = 0;
  // One block of VELTO_BLOCK_FRAMES samples.
  virtual void process(const float* input, float* left, float* right) = 0;
};

}  // namespace velto::render
