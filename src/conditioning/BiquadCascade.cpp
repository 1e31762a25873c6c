#include "conditioning/Biquad.h"

namespace velto {

// Coefficients and history held in locals for the whole block: nothing is
// reloaded per sample, and with a0 = 1 (every design) the division, exact
// then, is left out.
template <int32_t N, bool kUnitA0>
void Biquad::runCascade(Biquad* const* sections, float* samples, int32_t count) {
  float a0[N], a1[N], a2[N], b0[N], b1[N], b2[N], x1[N], x2[N], y1[N], y2[N];
  for (int32_t k = 0; k < N; ++k) {
    const Biquad& q = *sections[k];
    a0[k] = q.a0_, a1[k] = q.a1_, a2[k] = q.a2_, b0[k] = q.b0_, b1[k] = q.b1_, b2[k] = q.b2_;
    x1[k] = q.x1_, x2[k] = q.x2_, y1[k] = q.y1_, y2[k] = q.y2_;
  }
  for (int32_t i = 0; i < count; ++i) {
    float x = samples[i];
    for (int32_t k = 0; k < N; ++k) {
      float y = b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
      if (!kUnitA0) y /= a0[k];
      x2[k] = x1[k];
      x1[k] = x;
      y2[k] = y1[k];
      y1[k] = y;
      x = y;
    }
    samples[i] = x;
  }
  for (int32_t k = 0; k < N; ++k) {
    Biquad& q = *sections[k];
    q.x1_ = x1[k], q.x2_ = x2[k], q.y1_ = y1[k], q.y2_ = y2[k];
  }
}

void Biquad::processCascade(Biquad* const* sections, int32_t n, float* samples, int32_t count) {
  bool unit_a0 = true;
  for (int32_t k = 0; k < n; ++k) unit_a0 = unit_a0 && sections[k]->a0_ == 1.0f;
  switch (n * 2 + (unit_a0 ? 1 : 0)) {
    case 2: return runCascade<1, false>(sections, samples, count);
    case 3: return runCascade<1, true>(sections, samples, count);
    case 4: return runCascade<2, false>(sections, samples, count);
    case 5: return runCascade<2, true>(sections, samples, count);
    case 6: return runCascade<3, false>(sections, samples, count);
    case 7: return runCascade<3, true>(sections, samples, count);
    case 8: return runCascade<4, false>(sections, samples, count);
    case 9: return runCascade<4, true>(sections, samples, count);
    default: return;
  }
}

}  // namespace velto
