#include "dsp/SanitizeInput.h"

#include <algorithm>
#include <cstring>

namespace velto {

namespace {

constexpr uint32_t kExponentMask = 0x7f800000u;  // all ones: inf or NaN; all zeros: zero or subnormal

}  // namespace

void sanitizeInput(const float* input, float* output, int32_t frames) {
  if (input == nullptr || output == nullptr) return;
  for (int32_t i = 0; i < frames; ++i) {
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
