#pragma once

// log, exp and the sine and cosine of pi x over arrays, and weighted sums
// of them, for the table
// builder's loops over spectra (some 70 million values per table). Built
// from IEEE operations alone like PortableMath.h, with the same reductions,
// but the series by Horner's rule from constant coefficients (instead of
// term by term, a division each) and without a branch or a library call, so
// that the loops vectorise. They agree with PortableMath.h's functions to a
// unit in the last place or two (the tables built with either were the same
// bytes), and every instruction set's build gives the same bits: none fuses
// a multiply-add.
namespace velto::data::hrir {

struct SpectrumMath {
  // out[i] = log x[i], x[i] positive and normal; out may be x.
  void (*log)(const double* x, double* out, int n);
  // out[i] = log(sqrt(power[i]) + 1e-9), power[i] >= 0: the magnitude in
  // natural-log units, floored so that silent bins stay finite; out may be power.
  void (*logMagnitude)(const double* power, double* out, int n);
  // out[i] = e^x[i] for |x[i]| <= 708 (beyond, +-708 is taken); out may be x.
  void (*exp)(const double* x, double* out, int n);
  // sine[i] = sin(pi x[i]), cosine[i] = cos(pi x[i]) for |x[i]| < 2^51.
  void (*sinCosPi)(const double* x, double* sine, double* cosine, int n);
  // The same of an angle in radians: sinCosPi of radians[i] / pi (in
  // double); sine may be radians.
  void (*sinCos)(const double* radians, double* sine, double* cosine, int n);
  // out[i] = weight x[i], and out[i] += weight x[i]: the products and sums
  // of a weighted mix of spectra, each rounded on its own; out may be x.
  void (*scaled)(double weight, const double* x, double* out, int n);
  void (*accumulate)(double weight, const double* x, double* out, int n);
};

// The build for the widest vectors the CPU runs: AVX-512 (8 doubles a
// vector), AVX2 (4), else the architecture's baseline (SSE2 or NEON, 2).
const SpectrumMath& spectrumMath();
// Each build on its own, null where it is not built or the CPU cannot run
// it: for the tests that hold them to the same bits.
const SpectrumMath& spectrumMathBaseline();
const SpectrumMath* spectrumMathAvx2();
const SpectrumMath* spectrumMathAvx512();

}  // namespace velto::data::hrir
