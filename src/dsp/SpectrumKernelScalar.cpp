// The partition products without vector instructions, one complex bin at a time.
#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

struct ScalarIsa {
  struct Vector {
    float re, im;
  };
  static constexpr int32_t kWidth = 2;
  static Vector load(const float* p) { return {p[0], p[1]}; }
  static void store(float* p, Vector v) {
    p[0] = v.re;
    p[1] = v.im;
  }
  // Each product rounded, then the difference or sum, then the add.
  static Vector complexMulAdd(Vector acc, Vector x, Vector h) {
    return {acc.re + (x.re * h.re - x.im * h.im), acc.im + (x.re * h.im + x.im * h.re)};
  }
};

}  // namespace

const SpectrumKernel kScalarSpectrumKernel = makeSpectrumKernel<ScalarIsa>("scalar");

}  // namespace velto
