#include "session/TalkerResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "dsp/AudioBlock.h"
#include "dsp/SanitizeInput.h"

namespace velto::session {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Stop band attenuation, and the transition band around the lower rate's
// Nyquist frequency as a fraction of it on either side.
constexpr double kAttenuationDb = 96.0;
constexpr double kTransitionFraction = 0.2;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= x / (2.0 * k);
    sum += term * term;
  }
  return sum;
}

// Kaiser's estimate of the length, in input frames, for the attenuation
// over a transition band of width (a fraction of the input rate), rounded
// up to the vectors the dot product runs in.
int32_t tapsFor(double transition_over_rate) {
  const double taps = (kAttenuationDb - 8.0) / (2.285 * 2.0 * kPi * transition_over_rate);
  return static_cast<int32_t>(std::ceil(taps / 8.0)) * 8;
}

}  // namespace

TalkerResamplerTable::TalkerResamplerTable(double host_rate_hz) {
  const auto rate = static_cast<int64_t>(host_rate_hz);
  const int64_t common = std::gcd(rate, static_cast<int64_t>(kSampleRate));
  up_ = kSampleRate / common;
  down_ = rate / common;
  const double cutoff_over_rate = 0.5 * std::min(host_rate_hz, static_cast<double>(kSampleRate)) / host_rate_hz;
  taps_ = tapsFor(2.0 * kTransitionFraction * cutoff_over_rate);
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  // The prototype at up_ times the input rate, centred on a whole input
  // frame (taps_ / 2) so that the delay is a whole number of host frames;
  // laid out phase by phase, each phase's taps from the oldest input on.
  const int64_t length = up_ * taps_;
  const double centre = static_cast<double>(length) / 2.0;
  std::vector<double> prototype(static_cast<size_t>(length));
  for (int64_t i = 0; i < length; ++i) {
    const double t = (static_cast<double>(i) - centre) / static_cast<double>(up_);  // input frames
    const double x = 2.0 * cutoff_over_rate * t;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double r = (static_cast<double>(i) - centre) / centre;
    const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
    prototype[static_cast<size_t>(i)] = 2.0 * cutoff_over_rate * sinc * window;
  }
  coefficients_.assign(static_cast<size_t>(length), 0.0f);
  for (int64_t p = 0; p < up_; ++p) {
    // Tap k of phase p weighs the input k frames before the newest.
    double sum = 0.0;
    for (int32_t k = 0; k < taps_; ++k) sum += prototype[static_cast<size_t>(p + k * up_)];
    for (int32_t k = 0; k < taps_; ++k) {
      coefficients_[static_cast<size_t>(p * taps_ + (taps_ - 1 - k))] =
          static_cast<float>(prototype[static_cast<size_t>(p + k * up_)] / sum);
    }
  }
}

TalkerResampler::TalkerResampler(const TalkerResamplerTable& table, int32_t max_input_frames) : table_(table) {
  size_ = 1;
  while (size_ < table.taps() + 2 * max_input_frames) size_ *= 2;
  history_.assign(2 * static_cast<size_t>(size_), 0.0f);
}

void TalkerResampler::start(int64_t first_frame) {
  std::fill(history_.begin(), history_.end(), 0.0f);
  written_ = first_frame;
}

void TalkerResampler::push(std::span<const float> in) {
  // In at most two runs of the ring, each sanitised into the ring's first
  // copy and copied to its second: one pass where a sanitised copy first
  // and a frame-by-frame store after cost 0.4 us a talker per 10 ms.
  for (size_t done = 0; done < in.size();) {
    const auto at = static_cast<size_t>(written_ & (size_ - 1));
    const size_t n = std::min(in.size() - done, static_cast<size_t>(size_) - at);
    float* first = history_.data() + at;
    sanitizeInput(in.data() + done, first, static_cast<int32_t>(n));
    std::copy_n(first, n, first + size_);
    written_ += static_cast<int64_t>(n);
    done += n;
  }
}

namespace {

using Vector4 = float __attribute__((vector_size(16)));

// Where an output's taps and input window are, stepping from one output to
// the next.
struct Cursor {
  int64_t newest;  // the newest input frame the output weighs
  int64_t phase;
};

// One output: two 4-lane vectors of partial sums (taps k..k+3 and k+4..k+7
// of every 8), added lane by lane, then in a fixed order.
float dotPortable(const float* h, const float* x, int32_t taps) {
  Vector4 a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
  for (int32_t k = 0; k < taps; k += 8) {
    Vector4 h0, h1, x0, x1;
    std::memcpy(&h0, h + k, sizeof h0);
    std::memcpy(&h1, h + k + 4, sizeof h1);
    std::memcpy(&x0, x + k, sizeof x0);
    std::memcpy(&x1, x + k + 4, sizeof x1);
    a += h0 * x0;
    b += h1 * x1;
  }
  a += b;
  return (a[0] + a[1]) + (a[2] + a[3]);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELTO_TALKER_RESAMPLER_AVX 1
using Vector8 = float __attribute__((vector_size(32)));

// The same sums 8 lanes wide: lanes 0-3 are the portable a, lanes 4-7 its
// b, so the bits are the portable ones; two outputs at a time.
__attribute__((target("avx"))) void renderAvx(const float* history, int64_t size, const TalkerResamplerTable& table,
                                              Cursor c, int32_t n, float* out) {
  const int64_t up = table.up(), whole = table.down() / up, rest = table.down() % up;
  const int32_t taps = table.taps();
  const auto step = [&] {
    c.newest += whole;
    c.phase += rest;
    if (c.phase >= up) {
      c.phase -= up;
      ++c.newest;
    }
  };
  const auto finish = [](const Vector8& v) {
    Vector4 low, high;
    std::memcpy(&low, &v, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
    low += high;
    return (low[0] + low[1]) + (low[2] + low[3]);
  };
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const float* h0 = table.phase(c.phase);
    const float* x0 = history + ((c.newest - taps + 1) & (size - 1));
    step();
    const float* h1 = table.phase(c.phase);
    const float* x1 = history + ((c.newest - taps + 1) & (size - 1));
    step();
    Vector8 a = {}, b = {};
    for (int32_t k = 0; k < taps; k += 8) {
      Vector8 p, q, r, t;
      std::memcpy(&p, h0 + k, sizeof p);
      std::memcpy(&q, x0 + k, sizeof q);
      std::memcpy(&r, h1 + k, sizeof r);
      std::memcpy(&t, x1 + k, sizeof t);
      a += p * q;
      b += r * t;
    }
    out[i] = finish(a);
    out[i + 1] = finish(b);
  }
  if (i < n) out[i] = dotPortable(table.phase(c.phase), history + ((c.newest - taps + 1) & (size - 1)), taps);
}

bool hasAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

}  // namespace

void TalkerResampler::render(int64_t first, std::span<float> out_frames) const {
  const auto n = static_cast<int32_t>(out_frames.size());
  float* out = out_frames.data();
  const int64_t up = table_.up(), down = table_.down();
  const int32_t taps = table_.taps();
  const int64_t position = first * down;
  Cursor c{position / up, position % up};
#ifdef VELTO_TALKER_RESAMPLER_AVX
  if (hasAvx()) return renderAvx(history_.data(), size_, table_, c, n, out);
#endif
  const int64_t whole = down / up, rest = down % up;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = dotPortable(table_.phase(c.phase), history_.data() + ((c.newest - taps + 1) & (size_ - 1)), taps);
    c.newest += whole;
    c.phase += rest;
    if (c.phase >= up) {
      c.phase -= up;
      ++c.newest;
    }
  }
}

}  // namespace velto::session
