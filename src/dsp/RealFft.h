#pragma once

#include <cstdint>

struct PFFFT_Setup;

namespace velto {

// PFFFT's single-precision real transform of size N under the system's
// conventions: ordered packed spectrum (index 0 DC, index 1 Nyquist, then
// re/im of bins 1..N/2-1), no scaling in either direction, in place allowed,
// arrays 16-byte aligned. The library takes its scratch from the stack.
class RealFft {
 public:
  // Throws std::bad_alloc when the library cannot make a setup for n.
  explicit RealFft(int32_t n);
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  int32_t size() const { return size_; }
  void forward(const float* input, float* output) const;
  void backward(const float* input, float* output) const;

 private:
  int32_t size_;
  PFFFT_Setup* setup_;
};

}  // namespace velto
