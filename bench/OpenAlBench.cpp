// The peer: OpenAL Soft rendering N mono HRTF sources through its loopback
// device at 48 kHz in 480-frame renders. The marginal cost of one source is
// the slope between N = 64 and N = 256 (scripts/bench.sh derives it).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "BenchSignal.h"

namespace {

constexpr ALCint kRate = 48000;
constexpr ALCsizei kFrames = 480;
constexpr int kSourceBufferSeconds = 4;

struct Loopback {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
  ALCint hrtf_status = 0;
};

// Opens the loopback device with stereo float output, HRTF requested, and
// room for more sources than any run uses.
bool openLoopback(Loopback& lb, int sources) {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  lb.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (open == nullptr || lb.render == nullptr) return false;
  lb.device = open(nullptr);
  if (lb.device == nullptr) return false;
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_TRUE, ALC_MONO_SOURCES, sources + 16,
                               ALC_STEREO_SOURCES, 1, 0};
  lb.context = alcCreateContext(lb.device, attributes);
  if (lb.context == nullptr || !alcMakeContextCurrent(lb.context)) return false;
  alcGetIntegerv(lb.device, ALC_HRTF_STATUS_SOFT, 1, &lb.hrtf_status);
  return true;
}

void closeLoopback(Loopback& lb) {
  alcMakeContextCurrent(nullptr);
  if (lb.context != nullptr) alcDestroyContext(lb.context);
  if (lb.device != nullptr) alcCloseDevice(lb.device);
}

void BM_OpenAlHrtf(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  Loopback lb;
  if (!openLoopback(lb, sources)) {
    state.SkipWithError("no OpenAL Soft loopback device");
    closeLoopback(lb);
    return;
  }
  if (lb.hrtf_status != ALC_HRTF_ENABLED_SOFT) {
    state.SkipWithError("HRTF is not enabled on the loopback device");
    closeLoopback(lb);
    return;
  }

  // Talker-like noise, a different stretch per source so none is silent.
  std::vector<float> pcm(static_cast<std::size_t>(kRate) * kSourceBufferSeconds);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  for (float& s : pcm) s = noise(rng);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(float)), kRate);

  std::vector<ALuint> ids(static_cast<std::size_t>(sources));
  alGenSources(sources, ids.data());
  for (int k = 0; k < sources; ++k) {
    const float azimuth = 2.0f * 3.14159265f * k / sources;  // spread around the head
    alSourcei(ids[k], AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(ids[k], AL_LOOPING, AL_TRUE);
    alSource3f(ids[k], AL_POSITION, -std::sin(azimuth) * 2.0f, 0.0f, -std::cos(azimuth) * 2.0f);
    alSourcef(ids[k], AL_SEC_OFFSET, static_cast<float>(k % kSourceBufferSeconds) * 0.37f);
  }
  alSourcePlayv(sources, ids.data());
  if (alGetError() != AL_NO_ERROR) {
    state.SkipWithError("OpenAL could not start the sources");
  }

  std::vector<float> out(static_cast<std::size_t>(kFrames) * 2);
  for (int w = 0; w < 20; ++w) lb.render(lb.device, out.data(), kFrames);
  for (auto _ : state) {
    lb.render(lb.device, out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["sources"] = sources;
  state.counters["hrtf_enabled"] = lb.hrtf_status == ALC_HRTF_ENABLED_SOFT ? 1 : 0;
  velto_bench::reportPerBlock(state);

  alSourceStopv(sources, ids.data());
  alDeleteSources(sources, ids.data());
  alDeleteBuffers(1, &buffer);
  closeLoopback(lb);
}
BENCHMARK(BM_OpenAlHrtf)->Arg(1)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
