// dsp/DecimalMath.h from the C library, for the benchmarks' "platform maths"
// copy of the module: log10f, and pow in double rounded to float, as the
// block path took them before it had its own. Not correctly rounded, and
// not the same bits on every platform; only the cost is of interest.
#include <cmath>

#include "dsp/DecimalMath.h"

namespace velto {

float log10Rounded(float x) { return std::log10(x); }

void log10Rounded(std::span<const float> in, std::span<float> out) {
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = std::log10(in[i]);
}

double powerOfTenRounded(double q) { return std::pow(10.0, q); }

float powerOfTenRounded(float q) { return static_cast<float>(std::pow(10.0, static_cast<double>(q))); }

void powerOfTenRounded(std::span<const float> in, std::span<float> out) {
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = powerOfTenRounded(in[i]);
}

}  // namespace velto
