#pragma once

#include <memory>

#include "SourceRenderer.h"
#include "session/SourceSession.h"
#include "session/SourceSettings.h"

namespace velto::render {

using SourceState = session::SourceSettings;

// One source on a listener's own HRIR set. The module's callback cannot be
// handed a set, so this source is rendered by the engine through the host
// half instead (session::SourceSession, a whole block per call): the same
// settings handed over once per block and only where they changed (the
// distance every block while the reverb is on), the same blocks, and on the
// built-in set the same output as SourceInstance through the callback.
class SessionInstance final : public SourceRenderer {
 public:
  // Throws std::bad_alloc.
  explicit SessionInstance(std::shared_ptr<const HrirSet> hrirs);

  void apply(const SourceState& state) override;
  void process(const float* input, float* left, float* right) override;

 private:
  session::SourceSession session_;
};

}  // namespace velto::render
