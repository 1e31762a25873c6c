#pragma once

// The cosine, tangent, exponential and power of the filter designs, the
// windows, the blur kernel, the compressors' coefficients and PFFFT's
// twiddles: the module's own, so that no platform's maths library (glibc,
// mingw's, Apple's, Android's, emscripten's) decides an output bit. Each is
// evaluated to some 100 bits in double-double arithmetic from additions,
// products and divisions (compiled without contraction, the same on every
// instruction set) and rounded once: a float result is the float nearest to
// the exact value, a double result the double nearest to the evaluation,
// which is the correctly rounded double unless the exact value lies within
// some 2^-100 of a midpoint between two doubles (about one argument in 2^47).
// None runs in block processing: they design and build tables.
#ifdef __cplusplus
#include <cstdint>

namespace velto {

// cos x and tan x for |x| <= 1e6 (the module's arguments are within
// [-pi, pi]); NaN beyond, and for infinities and NaN.
double cosRounded(double x);
double sinRounded(double x);
double tanRounded(double x);

// e^x, +inf above the double range; below 2^-1022 within an ulp.
double expRounded(double x);
// e^x rounded to the nearest float, for every float.
float expRounded(float x);

// base^exponent rounded to the nearest float, for a positive finite base and
// a finite exponent of magnitude at most 1 (the shelf's roots and
// reciprocal roots): no such power lies on a midpoint between two floats, and
// exact powers (4^0.5) come out exact. A base of 0 or +inf gives 0 or +inf as
// powf does; a negative base or NaN gives NaN.
float powerRounded(float base, float exponent);

}  // namespace velto
#endif

// The same for PFFFT's twiddles (C): cos and sin of a double, as double.
#ifdef __cplusplus
extern "C" {
#endif
double velto_cos_rounded(double x);
double velto_sin_rounded(double x);
#ifdef __cplusplus
}
#endif
