#pragma once

#include <cstdint>

namespace velto {

// Sets flush-to-zero (and, on x86, denormals-are-zero) for the current thread
// while alive and restores the thread's previous floating-point control state
// on destruction. Recursive filters and decaying tails drift into the
// subnormal range during long silences, where x86 arithmetic costs many times
// the normal rate; the host's own state is left as it was found. A no-op on
// other architectures.
class DenormalGuard {
 public:
  DenormalGuard();
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  uint64_t saved_state_ = 0;  // MXCSR on x86, FPCR on AArch64, FPSCR on 32-bit ARM
};

}  // namespace velto
