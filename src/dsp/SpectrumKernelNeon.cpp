// The partition products four bins at a time with NEON (every AArch64 CPU;
// 32-bit ARM builds it with -mfpu=neon, src/dsp/CMakeLists.txt).
#include <arm_neon.h>

#include "dsp/SpectrumKernelLoops.h"

namespace velto {
namespace {

static_assert(kSpectrumLanes == 8, "the filter order's groups are eight bins where PFFFT uses NEON");

struct NeonIsa {
  // One group: two registers of real parts, two of imaginary parts.
  struct Vector {
    float32x4_t re[2], im[2];
  };
  static constexpr int32_t kWidth = 16;
  static Vector load(const float* p) {
    return {{vld1q_f32(p), vld1q_f32(p + 4)}, {vld1q_f32(p + 8), vld1q_f32(p + 12)}};
  }
  static void store(float* p, const Vector& v) {
    vst1q_f32(p, v.re[0]);
    vst1q_f32(p + 4, v.re[1]);
    vst1q_f32(p + 8, v.im[0]);
    vst1q_f32(p + 12, v.im[1]);
  }
  // (xr*hr - xi*hi, xr*hi + xi*hr) with the scalar loop's roundings: each
  // product rounded, then the difference or sum, then the add. vmulq and
  // vaddq, never vfmaq/vmlaq: the build's -ffp-contract=off keeps GCC from
  // fusing them into AArch64's fmla (32-bit ARM's vmla/vfma), which would
  // round once less.
  static Vector complexMulAdd(const Vector& acc, const Vector& x, const Vector& h) {
    Vector r;
    for (int k = 0; k < 2; ++k) {
      r.re[k] = vaddq_f32(acc.re[k], vsubq_f32(vmulq_f32(x.re[k], h.re[k]), vmulq_f32(x.im[k], h.im[k])));
      r.im[k] = vaddq_f32(acc.im[k], vaddq_f32(vmulq_f32(x.re[k], h.im[k]), vmulq_f32(x.im[k], h.re[k])));
    }
    return r;
  }
};

}  // namespace

const SpectrumKernel kNeonSpectrumKernel = makeSpectrumKernel<NeonIsa>("neon");

}  // namespace velto
