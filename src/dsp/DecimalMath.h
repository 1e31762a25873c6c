#pragma once

#include <cstdint>
#include <span>

// The block path's logarithm and power, correctly rounded and the module's
// own, so that no platform's maths library decides an output bit. Each is
// evaluated in double precision from additions, products and divisions
// (compiled without contraction, the same on every instruction set); where
// that result lies too near a midpoint between two floats to round with
// certainty, a double-double evaluation with some 100 bits decides.
namespace velto {

// log10(x) rounded to the nearest float, for every float: -inf at +-0, NaN
// below 0 and for NaN, +inf at +inf.
float log10Rounded(float x);

// out[i] = log10Rounded(in[i]); out may equal in. Four lanes at a time.
void log10Rounded(std::span<const float> in, std::span<float> out);

// 10^q rounded to the nearest float, for every float (NaN stays NaN).
float powerOfTenRounded(float q);

// 10^q for a double q, the double nearest to a 100-bit evaluation (the
// correctly rounded double unless 10^q lies within some 2^-100 of a midpoint
// between two doubles); +inf above the double range, within an ulp below
// 2^-1022. For coefficients, not for blocks: no fast path.
double powerOfTenRounded(double q);

// out[i] = powerOfTenRounded(in[i]); out may equal in. Four lanes at a time.
void powerOfTenRounded(std::span<const float> in, std::span<float> out);

}  // namespace velto
