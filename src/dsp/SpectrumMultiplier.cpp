/*
 * Carries out the partition products of a frequency-domain delay line by handing them to the best
 * kernel the CPU can run. The preprocessor picks the kernels to build in, a search while the
 * library loads keeps the runnable ones in order of preference, and the head of that list serves
 * the accumulate calls. Selecting a kernel by name only reorders the list. The plain loops here
 * are the reference for comparison and also take batch sizes outside the kernels' range.
 */
#include "dsp/SpectrumMultiplier.h"

#include <algorithm>
#include <cstddef>

#include "dsp/RealFft.h"
#include "dsp/SpectrumKernel.h"

#if defined(__x86_64__) || defined(__i386__)
#define VELTO_X86 1
#elif (defined(__aarch64__) || defined(__arm__)) && !defined(PFFFT_SIMD_DISABLE)
// 32-bit ARM builds PFFFT and this kernel for NEON unless VELTO_ARM_NEON is
// off, which disables PFFFT's SIMD too (cmake/Pffft.cmake).
#define VELTO_NEON 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
// WebAssembly built as an SSE2 target: emscripten maps each SSE2 intrinsic
// onto its SIMD128 instruction, which every browser with SIMD128 runs.
#define VELTO_WASM_SSE2 1
#endif

namespace velto {

namespace {

void scalarLoop(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  constexpr int32_t w = kSpectrumLanes;
  for (int32_t p = 0; p < count; ++p, x += n, h += n) {
    // Taken before the group loop, which treats indices 0 and w as one complex bin and spoils
    // both. From a zero acc with x = 2, 3 and h = 5, 7 at those indices, the loop leaves -11 and
    // 29; the right values are 10 and 21, put back after it.
    const float dc = acc[0] + x[0] * h[0];
    const float nyquist = acc[w] + x[w] * h[w];
    for (int32_t group = 0; group < n; group += 2 * w) {
      for (int32_t k = group; k < group + w; ++k) {
        const float xr = x[k], xi = x[k + w];
        const float hr = h[k], hi = h[k + w];
        acc[k] += xr * hr - xi * hi;
        acc[k + w] += xr * hi + xi * hr;
      }
    }
    acc[0] = dc;
    acc[w] = nyquist;
  }
}

// Walks the ring one slot per partition: with ring 5, first slot 3 and 4 partitions it reads slots
// 3, 4, 0, 1. The wrap tests only for equality with ring, so each first_slot must lie in [0,
// ring).
void scalarBatchLoop(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks, const float* h,
                     int32_t partitions, int32_t n, float* const* acc) {
  for (int32_t j = 0; j < blocks; ++j) {
    int32_t slot = first_slot[j];
    for (int32_t i = 0; i < partitions; ++i) {
      // Widened before multiplying, so a long ring cannot overflow 32 bits.
      scalarLoop(x + static_cast<std::size_t>(slot) * n, h + static_cast<std::size_t>(i) * n, 1, n, acc[j]);
      slot = slot + 1 == ring ? 0 : slot + 1;
    }
  }
}

// Best first; the scalar kernel runs everywhere.
#ifdef VELTO_X86
const SpectrumKernel* const kBuilt[] = {&kAvx2SpectrumKernel, &kSse2SpectrumKernel, &kScalarSpectrumKernel};
#elif defined(VELTO_NEON)
const SpectrumKernel* const kBuilt[] = {&kNeonSpectrumKernel, &kScalarSpectrumKernel};
#elif defined(VELTO_WASM_SSE2)
const SpectrumKernel* const kBuilt[] = {&kSse2SpectrumKernel, &kScalarSpectrumKernel};
#else
const SpectrumKernel* const kBuilt[] = {&kScalarSpectrumKernel};
#endif
constexpr int32_t kBuiltCount = sizeof kBuilt / sizeof kBuilt[0];

bool runsHere(const SpectrumKernel* kernel) {
#ifdef VELTO_X86
  if (kernel == &kAvx2SpectrumKernel) {
    // This may run inside a static initialiser, so the CPU data is filled in before it is queried.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
  }
#endif
  return kernel != nullptr;
}

// Only the first count entries of list are valid.
struct Kernels {
  const SpectrumKernel* list[kBuiltCount] = {};
  int32_t count = 0;
};

Kernels findKernels() {
  Kernels k;
  for (const SpectrumKernel* kernel : kBuilt) {
    if (runsHere(kernel)) k.list[k.count++] = kernel;
  }
  return k;
}

// Resolved while the library loads, before any block runs, and never
// written again, so no lock guards it; a static initialiser of another file
// that runs before this one's gets the search done for it (loading is
// single-threaded).
constinit Kernels kKernels{};
// A count of 0 means not searched yet; the scalar kernel always passes, so one search suffices.
Kernels& kernels() {
  if (kKernels.count == 0) kKernels = findKernels();
  return kKernels;
}
[[maybe_unused]] const int32_t kKernelsFound = kernels().count;

}  // namespace

// The span views the live list, so a later select reorders what its holder sees.
std::span<const SpectrumKernel* const> SpectrumMultiplier::available() {
  const Kernels& k = kernels();
  return {k.list, static_cast<std::size_t>(k.count)};
}

const SpectrumKernel& SpectrumMultiplier::kernel() { return *kernels().list[0]; }

bool SpectrumMultiplier::select(std::string_view name) {
  Kernels& k = kernels();
  for (int32_t i = 0; i < k.count; ++i) {
    if (name != k.list[i]->name) continue;
    // Moves entry i to the front and keeps the others in order: choosing the third of A, B, C
    // gives C, A, B.
    std::rotate(k.list, k.list + i, k.list + i + 1);
    return true;
  }
  return false;
}

void SpectrumMultiplier::accumulate(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  kernel().accumulate(x, h, count, n, acc);
}

void SpectrumMultiplier::accumulatePair(const float* x, const float* h0, const float* h1, int32_t count, int32_t n,
                                        float* acc0, float* acc1) {
  kernel().accumulatePair(x, h0, h1, count, n, acc0, acc1);
}

void SpectrumMultiplier::accumulateBatch(const float* x, int32_t ring, const int32_t* first_slot, int32_t blocks,
                                         const float* h, int32_t partitions, int32_t n, float* const* acc) {
  if (partitions <= 0) return;
  // Five blocks take the plain loop; zero or fewer leave acc untouched.
  if (blocks < 1 || blocks > kMaxBatch) return scalarBatchLoop(x, ring, first_slot, blocks, h, partitions, n, acc);
  kernel().accumulateBatch(x, ring, first_slot, blocks, h, partitions, n, acc);
}

const char* SpectrumMultiplier::kernelName() { return kernel().name; }

void SpectrumMultiplier::accumulateScalar(const float* x, const float* h, int32_t count, int32_t n, float* acc) {
  scalarLoop(x, h, count, n, acc);
}

void SpectrumMultiplier::accumulatePairScalar(const float* x, const float* h0, const float* h1, int32_t count,
                                              int32_t n, float* acc0, float* acc1) {
  scalarLoop(x, h0, count, n, acc0);
  scalarLoop(x, h1, count, n, acc1);
}

void SpectrumMultiplier::accumulateBatchScalar(const float* x, int32_t ring, const int32_t* first_slot,
                                               int32_t blocks, const float* h, int32_t partitions, int32_t n,
                                               float* const* acc) {
  scalarBatchLoop(x, ring, first_slot, blocks, h, partitions, n, acc);
}

}  // namespace velto
