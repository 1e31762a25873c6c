// What a real-time host relies on in run(): no heap traffic whatever the
// controls do, no lasting harm from garbage input, no subnormal arithmetic,
// and no clicks of the plug-in's own when a host moves the source on every
// call.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "PluginHarness.h"
#include "session/HostRates.h"
#include "session/SettingsHandOver.h"
#include "support/AllocationCounter.h"

namespace velto::lv2::test {
namespace {

// Every control moves on every call, the switches flip every few calls, and
// calls are 1 to 8192 frames; one instance per supported rate.
TEST(RealTime, RunAllocatesNothingWithEveryControlChanging) {
  for (const double rate : session::kHostRatesHz) {
    SCOPED_TRACE(rate);
    PluginInstance plugin(rate);
    ASSERT_TRUE(plugin.valid());
    const std::vector<float> input = talkerNoise(8192, 41);
    std::vector<float> left(8192), right(8192);
    plugin.connectAudio(input.data(), left.data(), right.data());
    const std::vector<uint32_t> calls = randomCalls(600, 8192, 42);
    std::size_t allocations = 0, frees = 0;
    {
      velto::test::AllocationCounter counter;
      for (size_t c = 0; c < calls.size(); ++c) {
        const auto k = static_cast<float>(c);
        plugin.control(kPortAzimuth) = std::fmod(k * 13.0f, 360.0f);
        plugin.control(kPortListenerYaw) = std::fmod(k * 7.0f, 360.0f) - 180.0f;
        plugin.control(kPortListenerPitch) = std::fmod(k * 3.0f, 180.0f) - 90.0f;
        plugin.control(kPortListenerRoll) = std::fmod(k * 5.0f, 360.0f) - 180.0f;
        plugin.control(kPortElevation) = std::fmod(k * 11.0f, 180.0f) - 90.0f;
        plugin.control(kPortDistance) = 1.0f + std::fmod(k * 0.7f, 20.0f);
        plugin.control(kPortMaskAngle) = std::fmod(k * 17.0f, 180.0f);
        plugin.control(kPortReverbGain) = std::fmod(k * 0.13f, 1.0f);
        plugin.control(kPortReverb) = static_cast<float>((c / 3) % 2);
        plugin.control(kPortBlur) = static_cast<float>((c / 5) % 2);
        plugin.control(kPortAirAbsorption) = static_cast<float>((c / 7) % 2);
        plugin.run(calls[c]);
      }
      allocations = counter.allocations();
      frees = counter.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_TRUE(allFinite(left) && allFinite(right));
  }
}

// NaN and infinities in the input are silenced as the module does (its
// sanitiser turns them into zeros) and leave nothing behind: afterwards the
// output is that of the same input with zeros in their place, at 48 kHz
// exactly, and finite at every rate.
TEST(RealTime, NonFiniteInputIsRecovered) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> garbage = talkerNoise(24000, 43);
  std::vector<float> zeroed = garbage;
  for (size_t i : {100u, 101u, 4800u, 4801u, 4802u, 9999u}) {
    garbage[i] = (i % 3 == 0) ? nan : ((i % 3 == 1) ? inf : -inf);
    zeroed[i] = 0.0f;
  }
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    PluginInstance dirty(rate), clean(rate);
    dirty.control(kPortReverb) = clean.control(kPortReverb) = 1.0f;
    const Stereo a = dirty.render(garbage, randomCalls(50, 1000, 44));
    const Stereo b = clean.render(zeroed, randomCalls(50, 1000, 44));
    EXPECT_TRUE(allFinite(a.left) && allFinite(a.right));
    if (rate == 48000.0) {
      EXPECT_EQ(a.left, b.left);
      EXPECT_EQ(a.right, b.right);
    }
  }
}

bool hasSubnormal(const std::vector<float>& x) {
  for (float v : x)
    if (std::fpclassify(v) == FP_SUBNORMAL) return true;
  return false;
}

// A talker, then input made of subnormals: the output decays to silence
// without ever holding a subnormal value, through the resamplers too.
TEST(RealTime, SubnormalInputAndDecayingTailsStayNormal) {
  std::vector<float> input = talkerNoise(9600, 45);
  for (size_t i = 0; i < 96000; ++i) input.push_back((i % 2 ? 1.0f : -1.0f) * 1.0e-41f);
  for (const double rate : session::kHostRatesHz) {
    SCOPED_TRACE(rate);
    PluginInstance plugin(rate);
    plugin.control(kPortReverb) = 1.0f;
    const Stereo out = plugin.render(input, randomCalls(100, 3000, 46));
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
  }
}

// The largest sample-to-sample step of either ear over frames [from, to).
float largestStep(const Stereo& s, size_t from, size_t to) {
  float worst = 0.0f;
  for (size_t i = from + 1; i < to; ++i)
    worst = std::max({worst, std::abs(s.left[i] - s.left[i - 1]), std::abs(s.right[i] - s.right[i - 1])});
  return worst;
}

// A source circling at 360 degrees per second (a quick head turn), the
// listener's head swaying 20 degrees either way and the distance breathing
// between 1 and 2.5 m, as functions of time in seconds.
session::SourceSettings pathAt(double t_s) {
  session::SourceSettings s;
  s.azimuth_deg = static_cast<float>(std::fmod(360.0 * t_s, 360.0));
  s.listener_yaw_deg = static_cast<float>(20.0 * std::sin(2.0 * M_PI * 0.5 * t_s));
  s.distance_m = static_cast<float>(1.5 + std::sin(2.0 * M_PI * 0.3 * t_s));
  return s;
}

std::vector<float> tone440(double rate_hz, size_t frames) {
  std::vector<float> x(frames);
  for (size_t i = 0; i < frames; ++i) x[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 440.0 * i / rate_hz));
  return x;
}

// A 440 Hz tone while the host moves the source, the head and the distance
// on every 32-frame call (15 moves per engine block at 48 kHz). The engine
// itself, given the same path one position per block, is the reference: the
// plug-in's output steps from sample to sample no more than the engine's
// own (scaled to 48 kHz samples), as it would if it handed the engine
// several positions per block, switched a response mid-block, or dropped or
// repeated frames in its FIFO. Which point of the path each block hears
// depends on where the host's calls fall (and, resampled, on the resamplers'
// timing), and the engine's steps on a moving source depend on it (from
// about 0.010 to 0.034 here, against 0.0125 for the tone rendered still), so the
// reference is the engine's worst over every call-aligned choice; at 48 kHz
// the plug-in's output is one of them, exactly.
TEST(RealTime, ControlsMovingOnEveryCallAddNoStepsToTheEngines) {
  constexpr size_t kCall = 32;
  const size_t blocks = 200;
  const std::vector<float> tone48 = tone440(48000.0, blocks * kBlockFrames);
  const size_t settled = 4800;
  float engine_step = 0.0f, engine_step_aligned = 0.0f;
  for (size_t offset = 0; offset < kBlockFrames; offset += kCall) {
    SpatialAudioProcessor engine;
    Stereo reference{std::vector<float>(tone48.size()), std::vector<float>(tone48.size())};
    for (size_t b = 0; b < blocks; ++b) {
      // The settings of a 32-frame call within the block; the last one is
      // what the plug-in hands over at 48 kHz.
      const size_t call = (b * kBlockFrames + offset) / kCall;
      const session::SourceSettings s = pathAt(static_cast<double>(call * kCall) / 48000.0);
      engine.setPosition(session::relativeAzimuthDeg(s.azimuth_deg, s.listener_yaw_deg), 0.0f);
      engine.setDistance(s.distance_m);
      const size_t at = b * kBlockFrames;
      engine.process(tone48.data() + at, reference.left.data() + at, reference.right.data() + at, kBlockFrames);
    }
    const float step = largestStep(reference, settled, reference.left.size());
    engine_step = std::max(engine_step, step);
    if (offset == kBlockFrames - kCall) engine_step_aligned = step;
  }
  for (double rate : {48000.0, 44100.0, 96000.0}) {
    SCOPED_TRACE(rate);
    PluginInstance plugin(rate);
    plugin.run(0);
    // The same two seconds of input as the reference, and the delay after them.
    const auto latency = static_cast<size_t>(plugin.latency());
    const auto seconds_2 = static_cast<size_t>(rate * 2.0);
    const size_t frames = (seconds_2 + latency + kCall) / kCall * kCall;
    const std::vector<float> tone = tone440(rate, frames);
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t at = 0; at < frames; at += kCall) {
      const session::SourceSettings s = pathAt(static_cast<double>(at) / rate);
      plugin.control(kPortAzimuth) = s.azimuth_deg;
      plugin.control(kPortListenerYaw) = s.listener_yaw_deg;
      plugin.control(kPortDistance) = s.distance_m;
      plugin.connectAudio(tone.data() + at, out.left.data() + at, out.right.data() + at);
      plugin.run(kCall);
    }
    const size_t from = latency + static_cast<size_t>(settled * rate / 48000.0);
    const float step = largestStep(out, from, latency + seconds_2) * static_cast<float>(rate / 48000.0);
    std::printf("%g Hz: largest step %.4f (at 48 kHz samples), the engine's own %.4f, at worst %.4f\n", rate, step,
                engine_step_aligned, engine_step);
    if (rate == 48000.0)
      EXPECT_EQ(step, engine_step_aligned);
    else
      EXPECT_LE(step, 1.1f * engine_step);
    EXPECT_TRUE(allFinite(out.left) && allFinite(out.right));
  }
}

// The host's side of the worker without heap traffic of its own: one
// request and one response at a time, in fixed buffers.
struct FixedWorker {
  std::array<char, 8192> request{}, response{};
  uint32_t request_size = 0, response_size = 0;
  LV2_Worker_Schedule schedule{this, [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
                                 auto* w = static_cast<FixedWorker*>(h);
                                 if (w->request_size != 0 || size > w->request.size()) return LV2_WORKER_ERR_NO_SPACE;
                                 std::memcpy(w->request.data(), data, size);
                                 w->request_size = size;
                                 return LV2_WORKER_SUCCESS;
                               }};
  // The request, done as the host's worker thread does it.
  void work(const LV2_Worker_Interface& worker, LV2_Handle handle) {
    worker.work(handle,
                [](LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
                  auto* w = static_cast<FixedWorker*>(h);
                  std::memcpy(w->response.data(), data, size);
                  w->response_size = size;
                  return LV2_WORKER_SUCCESS;
                },
                this, request_size, request.data());
    request_size = 0;
  }
};

// The HRTF file parameter's audio-thread half: a patch:Set scheduled, a
// made set swapped in between two runs, the set it replaced handed back to
// the worker; none of it allocates or frees. The replaced set (KEMAR's,
// made at run time) is freed when the worker releases it.
TEST(RealTime, ASetSwappedInAndTheOneReplacedHandedBackAllocateAndFreeNothing) {
  static std::vector<std::string> uris;
  LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) {
                     for (size_t i = 0; i < uris.size(); ++i)
                       if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
                     uris.emplace_back(uri);
                     return static_cast<LV2_URID>(uris.size());
                   }};
  FixedWorker host;
  const LV2_Feature map_feature{LV2_URID__map, &map}, worker_feature{LV2_WORKER__schedule, &host.schedule};
  const LV2_Feature* features[] = {&map_feature, &worker_feature, nullptr};
  PluginInstance plugin(48000.0, features);
  ASSERT_TRUE(plugin.valid());
  const auto* worker = static_cast<const LV2_Worker_Interface*>(descriptor().extension_data(LV2_WORKER__interface));
  ASSERT_NE(worker, nullptr);
  const std::vector<float> input = talkerNoise(4096, 45);
  std::vector<float> left(4096), right(4096);
  plugin.connectAudio(input.data(), left.data(), right.data());
  std::array<uint64_t, 1024> control{}, notify{};
  plugin.connect(patchInPort(Input::kMono), control.data());
  plugin.connect(patchOutPort(Input::kMono), notify.data());
  // Each patch:Set forged before the counted runs.
  std::array<std::array<uint64_t, 1024>, 2> sets{};
  const std::string files[] = {VELTO_HRIR_SOFA_PATH, ""};
  for (int i = 0; i < 2; ++i) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sets[i].data()), sizeof sets[i]);
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, map.map(nullptr, LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, map.map(nullptr, LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, map.map(nullptr, kHrtfPropertyUri));
    lv2_atom_forge_key(&forge, map.map(nullptr, LV2_PATCH__value));
    lv2_atom_forge_path(&forge, files[i].c_str(), static_cast<uint32_t>(files[i].size()));
    lv2_atom_forge_pop(&forge, &object);
    lv2_atom_forge_pop(&forge, &sequence);
  }
  std::array<uint64_t, 1024> empty{};
  {
    auto* e = reinterpret_cast<LV2_Atom_Sequence*>(empty.data());
    e->atom.size = sizeof(LV2_Atom_Sequence_Body);
    e->atom.type = map.map(nullptr, LV2_ATOM__Sequence);
  }
  const auto run = [&](const std::array<uint64_t, 1024>& in, uint32_t frames) {
    control = in;
    reinterpret_cast<LV2_Atom*>(notify.data())->size = sizeof notify - sizeof(LV2_Atom);
    plugin.run(frames);
  };
  run(empty, 4096);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i]);
    std::size_t allocations = 0, frees = 0;
    {
      velto::test::AllocationCounter counter;
      run(sets[i], 1000);
      allocations += counter.allocations();
      frees += counter.frees();
    }
    ASSERT_GT(host.request_size, 0u);
    host.work(*worker, plugin.handle());  // makes the set, off the counted thread's runs
    ASSERT_GT(host.response_size, 0u);
    {
      velto::test::AllocationCounter counter;
      worker->work_response(plugin.handle(), host.response_size, host.response.data());
      host.response_size = 0;
      run(empty, 4096);  // the replaced set goes back to the worker here
      run(empty, 999);
      allocations += counter.allocations();
      frees += counter.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    ASSERT_GT(host.request_size, 0u);  // the release
    velto::test::AllocationCounter counter;
    host.work(*worker, plugin.handle());
    // The built-in set replaced is no heap; KEMAR's, replaced, is freed here.
    if (i == 1) {
      EXPECT_GT(counter.frees(), 0u);
    }
  }
  EXPECT_TRUE(allFinite(left) && allFinite(right));
}

}  // namespace
}  // namespace velto::lv2::test
