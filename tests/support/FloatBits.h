#pragma once

#include <cstdint>
#include <cstring>

namespace velto::test {

// The float whose IEEE-754 encoding is bits, for tests that walk the floats
// one encoding at a time.
inline float fromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace velto::test
