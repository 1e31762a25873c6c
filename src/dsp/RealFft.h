#pragma once

#include <cstdint>
#include <memory>

struct PFFFT_Setup;

namespace velto {

// Floats per vector in PFFFT's internal spectrum order: 4 wherever it is built
// with its SIMD path (SSE, NEON, AltiVec), 1 in its scalar fallback.
#if !defined(PFFFT_SIMD_DISABLE) &&                                                                        \
    (defined(__SSE__) || defined(__x86_64__) || defined(__arm__) || defined(__aarch64__) ||               \
     defined(__arm64__) || defined(__ppc__) || defined(__ppc64__) || defined(__powerpc__) || defined(__powerpc64__))
inline constexpr int32_t kLibraryLanes = 4;
#else
inline constexpr int32_t kLibraryLanes = 1;
#endif
// Bins per group of the filter order: two of the library's groups merged, so
// that one 256-bit load takes the real parts of eight bins whole (a product
// pass is bound by its loads); 1 where the library is scalar.
inline constexpr int32_t kSpectrumLanes = kLibraryLanes == 1 ? 1 : 2 * kLibraryLanes;

// PFFFT's single-precision real transform of size N under the system's
// conventions: ordered packed spectrum (index 0 DC, index 1 Nyquist, then
// re/im of bins 1..N/2-1), no scaling in either direction, in place allowed,
// arrays 16-byte aligned. The library takes its scratch from the stack. Every
// transform of one of the engine's sizes uses the same setup (its twiddles)
// (sharedRealSetup).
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

  // The same transforms with the spectrum in filter order, for products bin
  // by bin: groups of 2W floats (W = kSpectrumLanes), the real parts of W
  // bins then their imaginary parts, DC and Nyquist in the first group's
  // lane 0 (indices 0 and W). Which bins a group holds is the library's
  // internal order, so no reordering pass is spent, only the merging of its
  // groups in pairs; with W = 1 it is the packed order above. The values are
  // those of forward, permuted. backwardForFilter may change its input.
  void forwardForFilter(const float* input, float* output) const;
  void backwardForFilter(float* input, float* output) const;

  // The same transforms with the spectrum in the library's internal order
  // itself (W = kLibraryLanes: groups of 2W floats, the real parts of W
  // bins then their imaginary parts, DC and Nyquist in the first group's
  // lane 0, with W = 4), for work bin by bin that needs no order at all;
  // toInternalOrder permutes a packed spectrum into it (an index table
  // through it tells where each bin went).
  void forwardInternal(const float* input, float* output) const;
  void backwardInternal(const float* input, float* output) const;
  void toInternalOrder(const float* packed, float* internal) const;

 private:
  int32_t size_;
  std::shared_ptr<PFFFT_Setup> setup_;
};

// The PFFFT real-transform setup of size n: for the engine's sizes (256 and
// 1024) the one built when the library was loaded, shared by every holder;
// for any other a setup of the caller's own. The library only reads it while
// transforming. Null when it cannot be had.
std::shared_ptr<PFFFT_Setup> sharedRealSetup(int32_t n);
// Builds the engine's setups if the library's loading has not yet; false
// when they could not be built.
bool loadEngineSetups();

}  // namespace velto
