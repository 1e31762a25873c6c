/*
 * Adapts an engine session to the renderer interface: apply stores the settings, process then runs
 * one block.
 */
#include "SessionInstance.h"

#include <utility>

#include "Scene.h"

namespace velto::render {

SessionInstance::SessionInstance(std::shared_ptr<const HrirSet> hrirs)
    : session_(session::BlurStage::kOnFirstUse, std::move(hrirs)) {}

// Replaces all settings at once, so s must be complete, not just the changes.
void SessionInstance::apply(const SourceState& s) { session_.settings() = s; }

void SessionInstance::process(const float* input, float* left, float* right) {
  session_.processBlock(input, left, right);
}

}  // namespace velto::render
