#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include "support/InterauralCues.h"

namespace velto::test {

// A rendering's cues against the head model's: within a sample of its
// delay and a decibel of each band's level difference. Both are printed
// (what first), so a run shows how near it came.
inline void expectCuesNear(const InterauralCues& rendered, const InterauralCues& model, const char* what) {
  std::printf("%s: delay %.2f (model %.2f) samples; level differences", what, rendered.delay_samples,
              model.delay_samples);
  EXPECT_NEAR(rendered.delay_samples, model.delay_samples, 1.0);
  for (std::size_t b = 0; b < model.level_difference_db.size(); ++b) {
    std::printf(" %.1f (%.1f)", rendered.level_difference_db[b], model.level_difference_db[b]);
    EXPECT_NEAR(rendered.level_difference_db[b], model.level_difference_db[b], 1.0) << b;
  }
  std::printf(" dB\n");
}

}  // namespace velto::test
