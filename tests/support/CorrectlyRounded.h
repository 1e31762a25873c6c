#pragma once

#include <mpfr.h>

#include <cmath>
#include <limits>

// The correctly rounded float of log10(x) and 10^q, for checking the
// module's own (and MPFR's cosine, tangent, exponential and power at 200
// bits for the others): long double first (64 bits, within a few units of its last
// place on x86-64), and MPFR at 200 bits wherever the long double lies too
// near a midpoint between two floats to decide.
namespace velto::test {

// The float nearest to v when v is within `margin` (relative) of the exact
// value; flags `undecided` when a midpoint lies within that margin.
inline float roundOrFlag(long double v, long double margin, bool& undecided) {
  const float f = static_cast<float>(v);
  undecided = false;
  if (!std::isfinite(f) || v == 0.0L) return f;
  const float other = std::nextafter(f, static_cast<long double>(f) < v ? std::numeric_limits<float>::infinity()
                                                                         : -std::numeric_limits<float>::infinity());
  const long double midpoint = (static_cast<long double>(f) + static_cast<long double>(other)) / 2.0L;
  undecided = std::fabs(v - midpoint) <= margin * std::fabs(v) ||
              std::fabs(f) < std::numeric_limits<float>::min();  // subnormal: let MPFR round
  return f;
}

class Mpfr {
 public:
  Mpfr() {
    mpfr_init2(x_, 200);
    mpfr_init2(y_, 200);
  }
  ~Mpfr() {
    mpfr_clear(x_);
    mpfr_clear(y_);
  }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  float log10(float x) {
    mpfr_set_flt(x_, x, MPFR_RNDN);
    mpfr_log10(y_, x_, MPFR_RNDN);
    return mpfr_get_flt(y_, MPFR_RNDN);
  }
  float exp10(float q) {
    mpfr_set_flt(x_, q, MPFR_RNDN);
    mpfr_exp10(y_, x_, MPFR_RNDN);
    // The float range's own exponents: subnormals round as floats do.
    return mpfr_get_flt(y_, MPFR_RNDN);
  }
  float exp(float x) {
    mpfr_set_flt(x_, x, MPFR_RNDN);
    mpfr_exp(y_, x_, MPFR_RNDN);
    return mpfr_get_flt(y_, MPFR_RNDN);
  }
  float pow(float base, float exponent) {
    mpfr_set_flt(x_, base, MPFR_RNDN);
    mpfr_set_flt(y_, exponent, MPFR_RNDN);
    mpfr_pow(y_, x_, y_, MPFR_RNDN);
    return mpfr_get_flt(y_, MPFR_RNDN);
  }
  // The double functions: 200 bits, then rounded once more to a double,
  // which is the correctly rounded double unless the value lies within 2^-200
  // of a midpoint.
  double cos(double x) { return ofDouble(x, mpfr_cos); }
  double sin(double x) { return ofDouble(x, mpfr_sin); }
  double tan(double x) { return ofDouble(x, mpfr_tan); }
  double exp(double x) { return ofDouble(x, mpfr_exp); }
  double exp10(double q) { return ofDouble(q, mpfr_exp10); }

 private:
  double ofDouble(double x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    f(y_, x_, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

  mpfr_t x_, y_;
};

// log10(x) correctly rounded to float, for positive finite x.
inline float log10Reference(float x, Mpfr& mpfr) {
  bool undecided = false;
  const float f = roundOrFlag(log10l(static_cast<long double>(x)), 0x1p-58L, undecided);
  return undecided ? mpfr.log10(x) : f;
}

// 10^q correctly rounded to float, for finite q.
inline float powerOfTenReference(float q, Mpfr& mpfr) {
  bool undecided = false;
#if defined(__GLIBC__)
  const long double power = exp10l(static_cast<long double>(q));
#else
  // exp10l is glibc's: e^(q ln 10) loses some 2^-57 to the product, well
  // inside the margin.
  const long double power = expl(static_cast<long double>(q) * 2.302585092994045684017991454684364208L);
#endif
  const float f = roundOrFlag(power, 0x1p-52L, undecided);
  return undecided ? mpfr.exp10(q) : f;
}

}  // namespace velto::test
