// A C++ host with head tracking: two talkers fixed in the room, a listener
// whose head turns. The module knows no head; per block the host turns each
// source's direction into the head's frame (yaw, then pitch) and sends one
// position per source (at most one per block: the crossfade starts from the
// last position heard). The ears of all sources are summed and clipped to
// full scale by the host, since the module's compressors are not limiters.
//
// The talker on the left (90 degrees) is louder in the left ear while the
// head faces ahead; once the head has turned 90 degrees to the left it faces
// that talker, and both ears hear it alike. Built against the installed package:
/*
 *   c++ -std=c++20 -Wall -Wextra -Werror head_tracking_host.cpp \
 *       "-DVELTO_MODULE_PATH=\"$(pkg-config --variable=module velto-spatial-audio)\"" \
 *       $(pkg-config --cflags --libs velto-spatial-audio) \
 *       -Wl,-rpath,"$(pkg-config --variable=libdir velto-spatial-audio)" -o head_tracking_host
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "velto/spatial_audio.h"

namespace {

using Block = std::array<float, VELTO_BLOCK_FRAMES>;

void require(VeltoResult result, const char* what) {
  if (result != VELTO_OK) throw std::runtime_error(std::string(what) + ": " + velto_result_text(result));
}

// The loaded module; unloads it when it goes.
class Module {
 public:
  explicit Module(const char* path) {
    if (velto_module_open(&module_, path) != VELTO_OK) throw std::runtime_error(module_.error);
  }
  ~Module() { velto_module_close(&module_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  TrelModuleCallback callback() const { return module_.callback; }

 private:
  VeltoModule module_{};
};

// One talker: an instance, and its direction in the room (degrees).
class Talker {
 public:
  Talker(TrelModuleCallback cb, float azimuth_deg, float elevation_deg)
      : cb_(cb), azimuth_deg_(azimuth_deg), elevation_deg_(elevation_deg) {
    require(velto_create(cb_, &instance_), "create");
  }
  ~Talker() { velto_destroy(cb_, instance_); }
  Talker(const Talker&) = delete;
  Talker& operator=(const Talker&) = delete;

  // The direction relative to the head, sent once for the coming block: the
  // yaw turns the azimuth; the pitch turns the direction about the ears'
  // axis, which subtracting it from the elevation matches only ahead (a
  // talker behind rises as the nose goes up).
  void follow(float head_yaw_deg, float head_pitch_deg) {
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double a = (azimuth_deg_ - head_yaw_deg) * kRadians, e = elevation_deg_ * kRadians;
    const double p = head_pitch_deg * kRadians;
    const double x = std::cos(e) * std::cos(a), s = std::cos(e) * std::sin(a), z = std::sin(e);
    const double ahead = x * std::cos(p) + z * std::sin(p), up = z * std::cos(p) - x * std::sin(p);
    const auto azimuth = static_cast<float>(std::atan2(s, ahead) / kRadians);  // wrapped by the module
    const auto elevation = static_cast<float>(std::asin(std::clamp(up, -1.0, 1.0)) / kRadians);
    require(velto_set_position(cb_, instance_, azimuth, elevation), "position");
  }
  void render(const Block& in, Block& left, Block& right) {
    require(velto_process(cb_, instance_, in.data(), left.data(), right.data()), "process");
  }

 private:
  TrelModuleCallback cb_;
  VeltoInstance* instance_ = nullptr;
  float azimuth_deg_;
  float elevation_deg_;
};

double energy(const Block& b) {
  double e = 0.0;
  for (float v : b) e += static_cast<double>(v) * v;
  return e;
}

}  // namespace

int main(int argc, char** argv) try {
  Module module(argc > 1 ? argv[1] : nullptr);
  Talker left_talker(module.callback(), 90.0f, 0.0f);
  Talker front_talker(module.callback(), 0.0f, 10.0f);

  // Two seconds: the head faces ahead, turns 90 degrees left over half a
  // second (nodding slightly), then holds.
  constexpr int kBlocks = 2 * VELTO_SAMPLE_RATE / VELTO_BLOCK_FRAMES;
  constexpr int kTurnStart = 50, kTurnBlocks = 50;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  Block voice_a{}, voice_b{}, a_left{}, a_right{}, b_left{}, b_right{}, out_left{}, out_right{};
  double facing_ahead[2] = {0.0, 0.0}, facing_talker[2] = {0.0, 0.0};
  long clipped = 0;
  for (int block = 0; block < kBlocks; ++block) {
    const float turn = std::clamp(static_cast<float>(block - kTurnStart) / kTurnBlocks, 0.0f, 1.0f);
    const float yaw_deg = 90.0f * turn;
    const float pitch_deg = 5.0f * std::sin(3.1415926f * turn);
    left_talker.follow(yaw_deg, pitch_deg);
    front_talker.follow(yaw_deg, pitch_deg);

    for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
      const auto n = static_cast<std::size_t>(i);
      const float t_s = static_cast<float>(block * VELTO_BLOCK_FRAMES + i) / VELTO_SAMPLE_RATE;
      voice_a[n] = noise(rng);
      voice_b[n] = 0.2f * std::sin(6.2831853f * 220.0f * t_s);
    }
    left_talker.render(voice_a, a_left, a_right);
    front_talker.render(voice_b, b_left, b_right);
    for (std::size_t i = 0; i < out_left.size(); ++i) {
      const float l = a_left[i] + b_left[i], r = a_right[i] + b_right[i];
      clipped += (std::fabs(l) > 1.0f) + (std::fabs(r) > 1.0f);
      out_left[i] = std::clamp(l, -1.0f, 1.0f);
      out_right[i] = std::clamp(r, -1.0f, 1.0f);
    }
    // The talker on the left alone, while the head holds still.
    if (block >= 10 && block < kTurnStart) {
      facing_ahead[0] += energy(a_left);
      facing_ahead[1] += energy(a_right);
    } else if (block >= kTurnStart + kTurnBlocks + 10) {
      facing_talker[0] += energy(a_left);
      facing_talker[1] += energy(a_right);
    }
  }

  const double ahead_db = 10.0 * std::log10(facing_ahead[0] / facing_ahead[1]);
  const double turned_db = 10.0 * std::log10(facing_talker[0] / facing_talker[1]);
  std::printf("head tracking: talker at 90 deg, left-right level %.1f dB facing ahead, %.1f dB facing it; "
              "%ld samples clipped\n",
              ahead_db, turned_db, clipped);
  return ahead_db > 6.0 && std::fabs(turned_db) < 3.0 ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "head_tracking_host: %s\n", e.what());
  return 1;
}
