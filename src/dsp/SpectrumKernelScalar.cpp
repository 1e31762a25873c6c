// The partition products without vector instructions, one group of bins at a time.
#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

struct ScalarIsa {
  static constexpr int32_t kLanes = kSpectrumLanes;
  struct Vector {
    float re[kLanes], im[kLanes];
  };
  static constexpr int32_t kWidth = 2 * kLanes;
  static Vector load(const float* p) {
    Vector v;
    for (int32_t k = 0; k < kLanes; ++k) v.re[k] = p[k], v.im[k] = p[kLanes + k];
    return v;
  }
  static void store(float* p, const Vector& v) {
    for (int32_t k = 0; k < kLanes; ++k) p[k] = v.re[k], p[kLanes + k] = v.im[k];
  }
  // Each product rounded, then the difference or sum, then the add.
  static Vector complexMulAdd(const Vector& acc, const Vector& x, const Vector& h) {
    Vector r;
    for (int32_t k = 0; k < kLanes; ++k) {
      r.re[k] = acc.re[k] + (x.re[k] * h.re[k] - x.im[k] * h.im[k]);
      r.im[k] = acc.im[k] + (x.re[k] * h.im[k] + x.im[k] * h.re[k]);
    }
    return r;
  }
};

}  // namespace

const SpectrumKernel kScalarSpectrumKernel = makeSpectrumKernel<ScalarIsa>("scalar");

}  // namespace velto
