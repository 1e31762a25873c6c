#pragma once

#include <memory>

#include "engine/SpatialAudioProcessor.h"

namespace velto {

// The object whose address the host holds as the instance handle.
class SpatialAudioExtension {
 public:
  // Throws std::bad_alloc; nothing is left allocated.
  SpatialAudioExtension() : processor_(std::make_unique<SpatialAudioProcessor>()) {}
  ~SpatialAudioExtension() { processor_.reset(); }

  SpatialAudioProcessor* processor() { return processor_.get(); }

 private:
  std::unique_ptr<SpatialAudioProcessor> processor_;
};

}  // namespace velto
