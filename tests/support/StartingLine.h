#pragma once

// Threads that must start a race together: each arrives, then spins (with
// a yield) until all have. std::latch does the same, but its wait through
// mingw's thread library hangs now and then under wine, and a start line
// needs no more than an atomic count.
#include <atomic>
#include <thread>

namespace velto::test {

class StartingLine {
 public:
  explicit StartingLine(int threads) : waiting_(threads) {}
  void arrive_and_wait() {
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    while (waiting_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

}  // namespace velto::test
