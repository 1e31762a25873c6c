#include "conditioning/Biquad.h"

namespace velto {

namespace {

// Groups of four lanes in the compiler's generic vectors (SSE2 on x86-64,
// NEON or the WebAssembly SIMD where they exist): every lane's products and
// sums are the scalar ones, in the same order, so the same bits. Wider
// generic vectors would need AVX, without which GCC takes them apart lane
// by lane.
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

// Section k runs kSkew samples behind section k - 1, so that the output it
// takes over was computed two steps earlier: with one step the hand-over
// (shuffle, then the five-term sum) would be longer than the recursion itself.
constexpr int32_t kSkew = 2;

}  // namespace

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

// The sections side by side in vector lanes, section k in lane k working on
// sample t - kSkew k at step t: one step advances every recursion at once.
// For the first and last kSkew (N - 1) steps some lanes have no sample yet
// or none left; they compute but keep their history (masked steps). Lanes
// past N hold zero coefficients and history and compute zeros.
template <int32_t N>
void Biquad::runLanes(Biquad* const* sections, float* samples, int32_t count) {
  constexpr int32_t kGroups = (N + kLanes - 1) / kLanes;
  static_assert(N >= 2);
  constexpr int32_t kLag = kSkew * (N - 1);  // output lane's delay, steps
  constexpr int32_t kOutGroup = (N - 1) / kLanes, kOutLane = (N - 1) % kLanes;

  Floats b0[kGroups]{}, b1[kGroups]{}, b2[kGroups]{}, a1[kGroups]{}, a2[kGroups]{};
  Floats x1[kGroups]{}, x2[kGroups]{}, y1[kGroups]{}, y2[kGroups]{};
  Ints lane_delay[kGroups]{};
  for (int32_t k = 0; k < N; ++k) {
    const Biquad& q = *sections[k];
    const int32_t g = k / kLanes, l = k % kLanes;
    b0[g][l] = q.b0_, b1[g][l] = q.b1_, b2[g][l] = q.b2_, a1[g][l] = q.a1_, a2[g][l] = q.a2_;
    x1[g][l] = q.x1_, x2[g][l] = q.x2_, y1[g][l] = q.y1_, y2[g][l] = q.y2_;
  }
  for (int32_t k = 0; k < kGroups * kLanes; ++k) lane_delay[k / kLanes][k % kLanes] = kSkew * k;
  // Every lane's result of the last two steps, whether or not it was kept:
  // lane k takes lane k - 1's from two steps back as its input.
  Floats r1[kGroups]{}, r2[kGroups]{};

  // x: the input in lane 0, every other lane its neighbour's r2.
  const auto inputs = [&](float input, Floats* x) __attribute__((always_inline)) {
    // One shuffle within the vector, then lane 0 replaced: two instructions
    // on SSE2, where a shuffle of two vectors takes five.
    x[0] = __builtin_shufflevector(r2[0], r2[0], 0, 0, 1, 2);
    x[0][0] = input;
#pragma GCC unroll 2
    for (int32_t g = 1; g < kGroups; ++g) {
      x[g] = __builtin_shufflevector(r2[g], r2[g], 0, 0, 1, 2);
      x[g][0] = r2[g - 1][kLanes - 1];
    }
  };

  const auto masked = [&](int32_t t) __attribute__((always_inline)) {
    Floats x[kGroups];
    inputs(t < count ? samples[t] : 0.0f, x);
#pragma GCC unroll 2
    for (int32_t g = 0; g < kGroups; ++g) {
      const Floats y = b0[g] * x[g] + b1[g] * x1[g] + b2[g] * x2[g] - a1[g] * y1[g] - a2[g] * y2[g];
      const Ints lane_t = t - lane_delay[g];
      const Ints keep = (lane_t >= 0) & (lane_t < count);
      // Kept lanes take the new value, the others their old one.
      const auto select = [keep](const Floats& fresh, Floats& kept) __attribute__((always_inline)) {
        kept = (Floats)(((Ints)fresh & keep) | ((Ints)kept & ~keep));
      };
      select(x1[g], x2[g]);
      select(x[g], x1[g]);
      select(y1[g], y2[g]);
      select(y, y1[g]);
      r2[g] = r1[g];
      r1[g] = y;
    }
    if (t >= kLag && t - kLag < count) samples[t - kLag] = r1[kOutGroup][kOutLane];
  };

  const int32_t full_from = count < kLag ? count : kLag;  // every lane has a sample from here on
  int32_t t = 0;
  for (; t < full_from; ++t) masked(t);
  for (; t < count; ++t) {
    Floats x[kGroups];
    inputs(samples[t], x);
#pragma GCC unroll 2
    for (int32_t g = 0; g < kGroups; ++g) {
      const Floats y = b0[g] * x[g] + b1[g] * x1[g] + b2[g] * x2[g] - a1[g] * y1[g] - a2[g] * y2[g];
      x2[g] = x1[g];
      x1[g] = x[g];
      y2[g] = y1[g];
      y1[g] = y;
      r2[g] = r1[g];
      r1[g] = y;
    }
    samples[t - kLag] = r1[kOutGroup][kOutLane];
  }
  for (; t < count + kLag; ++t) masked(t);

  for (int32_t k = 0; k < N; ++k) {
    Biquad& q = *sections[k];
    const int32_t g = k / kLanes, l = k % kLanes;
    q.x1_ = x1[g][l], q.x2_ = x2[g][l], q.y1_ = y1[g][l], q.y2_ = y2[g][l];
  }
}

void Biquad::processCascade(std::span<Biquad* const> section_span, std::span<float> sample_span) {
  Biquad* const* sections = section_span.data();
  const auto n = static_cast<int32_t>(section_span.size());
  float* samples = sample_span.data();
  const auto count = static_cast<int32_t>(sample_span.size());
  bool unit_a0 = true;
  for (int32_t k = 0; k < n; ++k) unit_a0 = unit_a0 && sections[k]->a0_ == 1.0f;
  if (!unit_a0) {
    switch (n) {
      case 1: return runCascade<1, false>(sections, samples, count);
      case 2: return runCascade<2, false>(sections, samples, count);
      case 3: return runCascade<3, false>(sections, samples, count);
      case 4: return runCascade<4, false>(sections, samples, count);
      case 5: return runCascade<5, false>(sections, samples, count);
      default: return;
    }
  }
  switch (n) {
    case 1: return runCascade<1, true>(sections, samples, count);
    case 2: return runLanes<2>(sections, samples, count);
    case 3: return runLanes<3>(sections, samples, count);
    case 4: return runLanes<4>(sections, samples, count);
    case 5: return runLanes<5>(sections, samples, count);
    default: return;
  }
}

}  // namespace velto
