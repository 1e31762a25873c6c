// Every float the module's logarithm and power can meet, against the
// correctly rounded value: log10 of every positive finite float (the
// compressors' levels, the distance gain's reciprocals) and 10^q of every q
// in [-46, 0] (the compressors' gains over 20 reach -29, the distance gain's
// powers -45). Some 3.3e9 evaluations: split over the threads the machine
// has, at most four.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "support/CorrectlyRounded.h"
#include "dsp/DecimalMath.h"
#include "support/FloatBits.h"

namespace velto {
namespace {

using test::fromBits;

// Runs check over [first, last) of float bit patterns in chunks, in
// parallel; returns the mismatches, printing the first few.
template <class Check>
uint64_t everyFloat(uint32_t first, uint32_t last, Check check) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::atomic<uint32_t> next{first};
  std::atomic<uint64_t> wrong{0};
  constexpr uint32_t kChunk = 1u << 16;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      test::Mpfr mpfr;
      std::vector<float> in(kChunk), out(kChunk);
      for (;;) {
        const uint32_t begin = next.fetch_add(kChunk);
        if (begin >= last || begin < first) break;
        const uint32_t end = last - begin < kChunk ? last : begin + kChunk;
        const std::size_t n = end - begin;
        for (std::size_t i = 0; i < n; ++i) in[i] = fromBits(begin + static_cast<uint32_t>(i));
        wrong += check(std::span<const float>(in.data(), n), std::span<float>(out.data(), n), mpfr);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  return wrong;
}

TEST(DecimalMathExhaustive, Log10OfEveryPositiveFloatIsCorrectlyRounded) {
  const uint64_t wrong = everyFloat(1u, 0x7f800000u, [](std::span<const float> x, std::span<float> y, test::Mpfr& mpfr) {
    log10Rounded(x, y);
    uint64_t bad = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (y[i] == test::log10Reference(x[i], mpfr)) continue;
      if (++bad <= 3) std::printf("log10(%a) = %a, not %a\n", x[i], y[i], test::log10Reference(x[i], mpfr));
    }
    return bad;
  });
  EXPECT_EQ(wrong, 0u);
}

TEST(DecimalMathExhaustive, PowerOfTenOfEveryQuotientToMinus46IsCorrectlyRounded) {
  // -0 and the negative floats down to -46 (0xc2380000), in bit order.
  const uint64_t wrong = everyFloat(0x80000000u, 0xc2380001u, [](std::span<const float> q, std::span<float> y, test::Mpfr& mpfr) {
    powerOfTenRounded(q, y);
    uint64_t bad = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (y[i] == test::powerOfTenReference(q[i], mpfr)) continue;
      if (++bad <= 3) std::printf("10^%a = %a, not %a\n", q[i], y[i], test::powerOfTenReference(q[i], mpfr));
    }
    return bad;
  });
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace velto
