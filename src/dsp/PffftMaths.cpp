// PFFFT's cosine and sine (PffftSetup.c): the module's own. Apart from
// RoundedMath.cpp so that a copy of the module's sources under another
// namespace (the benchmarks') links beside the original without a second
// definition of these C names.
#include "dsp/RoundedMath.h"

extern "C" double velto_cos_rounded(double x) { return velto::cosRounded(x); }
extern "C" double velto_sin_rounded(double x) { return velto::sinRounded(x); }
