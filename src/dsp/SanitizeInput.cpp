#include "dsp/SanitizeInput.h"

#include <algorithm>
#include <cstring>

namespace velto {

namespace {

constexpr uint32_t kExponentMask = 0x7f800000u;  // all ones: inf or NaN; all zeros: zero or subnormal

// Four lanes in the compiler's generic vectors: plain SSE2 on x86-64, NEON or
// the WebAssembly SIMD where they exist, scalar code elsewhere; the same
// comparisons and selections as the scalar loop, so the same bits.
using Floats = float __attribute__((vector_size(16)));
using Bits = uint32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

Bits select(Bits mask, Bits a, Bits b) { return (a & mask) | (b & ~mask); }

}  // namespace

void sanitizeInput(const float* input, float* output, int32_t frames) {
  if (input == nullptr || output == nullptr) return;
  const Floats limit = {kInputLimit, kInputLimit, kInputLimit, kInputLimit};
  const Floats negative_limit = -limit;
  Bits limit_bits, negative_limit_bits;
  std::memcpy(&limit_bits, &limit, sizeof limit_bits);
  std::memcpy(&negative_limit_bits, &negative_limit, sizeof negative_limit_bits);
  int32_t i = 0;
  for (; i + kLanes <= frames; i += kLanes) {
    Floats x;
    std::memcpy(&x, input + i, sizeof x);
    Bits bits;
    std::memcpy(&bits, &x, sizeof bits);
    const Bits exponent = bits & kExponentMask;
    const Bits usable = reinterpret_cast<Bits>(exponent != kExponentMask) & reinterpret_cast<Bits>(exponent != 0u);
    // std::clamp: below the lower bound first, then above the upper.
    const Bits low = reinterpret_cast<Bits>(x < negative_limit);
    Bits clamped = select(low, negative_limit_bits, bits);
    Floats y;
    std::memcpy(&y, &clamped, sizeof y);
    const Bits high = reinterpret_cast<Bits>(limit < y);
    clamped = select(high, limit_bits, clamped) & usable;  // 0.0f has no bits set
    std::memcpy(output + i, &clamped, sizeof clamped);
  }
  for (; i < frames; ++i) {
    // Tested on the bits, so that the test holds whatever the compiler's
    // floating-point assumptions.
    uint32_t bits;
    std::memcpy(&bits, &input[i], sizeof bits);
    const uint32_t exponent = bits & kExponentMask;
    const bool usable = exponent != kExponentMask && exponent != 0;
    output[i] = usable ? std::clamp(input[i], -kInputLimit, kInputLimit) : 0.0f;
  }
}

}  // namespace velto
