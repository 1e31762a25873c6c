#pragma once

// OpenAL Soft's loopback device at 48 kHz, stereo float, HRTF on, with N
// looping mono sources of talker-like noise spread round the head: the peer
// the benchmarks time the module against.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <string>
#include <vector>

#include "BenchSignal.h"

namespace velto_bench {

class OpenAlLoopback {
 public:
  static constexpr ALCint kRate = 48000;
  static constexpr ALCsizei kFrames = 480;

  // Opens the device with room for the sources and starts them; error()
  // says why when that failed. The context is made current for this thread
  // only where the thread-local context extension exists, so that several
  // threads can each own a device.
  explicit OpenAlLoopback(int sources) : sources_(sources), out_(static_cast<std::size_t>(kFrames) * 2) {
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
      error_ = "no OpenAL Soft loopback device";
      return;
    }
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open == nullptr || render_ == nullptr || (device_ = open(nullptr)) == nullptr) {
      error_ = "no OpenAL Soft loopback device";
      return;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_TRUE, ALC_MONO_SOURCES, sources + 16,
                                 ALC_STEREO_SOURCES, 1, 0};
    context_ = alcCreateContext(device_, attributes);
    if (context_ == nullptr || !makeCurrent(context_)) {
      error_ = "OpenAL could not make a context";
      return;
    }
    ALCint hrtf = 0;
    alcGetIntegerv(device_, ALC_HRTF_STATUS_SOFT, 1, &hrtf);
    if (hrtf != ALC_HRTF_ENABLED_SOFT) {
      error_ = "HRTF is not enabled on the loopback device";
      return;
    }
    // Talker-like noise, a different stretch per source so none is silent.
    const std::vector<float> pcm = speechNoise(static_cast<std::size_t>(kRate) * kSourceBufferSeconds, 0.3f, 7);
    alGenBuffers(1, &buffer_);
    alBufferData(buffer_, AL_FORMAT_MONO_FLOAT32, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(float)),
                 kRate);
    ids_.resize(static_cast<std::size_t>(sources));
    alGenSources(sources, ids_.data());
    for (int k = 0; k < sources; ++k) {
      const float azimuth = 2.0f * 3.14159265f * static_cast<float>(k) / static_cast<float>(sources);
      alSourcei(ids_[k], AL_BUFFER, static_cast<ALint>(buffer_));
      alSourcei(ids_[k], AL_LOOPING, AL_TRUE);
      alSource3f(ids_[k], AL_POSITION, -std::sin(azimuth) * 2.0f, 0.0f, -std::cos(azimuth) * 2.0f);
      alSourcef(ids_[k], AL_SEC_OFFSET, static_cast<float>(k % kSourceBufferSeconds) * 0.37f);
    }
    alSourcePlayv(sources, ids_.data());
    if (alGetError() != AL_NO_ERROR) {
      error_ = "OpenAL could not start the sources";
      return;
    }
    for (int w = 0; w < 20; ++w) render();
  }

  ~OpenAlLoopback() {
    if (!ids_.empty()) {
      alSourceStopv(sources_, ids_.data());
      alDeleteSources(sources_, ids_.data());
    }
    if (buffer_ != 0) alDeleteBuffers(1, &buffer_);
    makeCurrent(nullptr);
    if (context_ != nullptr) alcDestroyContext(context_);
    if (device_ != nullptr) alcCloseDevice(device_);
  }
  OpenAlLoopback(const OpenAlLoopback&) = delete;
  OpenAlLoopback& operator=(const OpenAlLoopback&) = delete;

  // Empty when the device renders with HRTF.
  const std::string& error() const { return error_; }

  // One 480-frame render of every source.
  const float* render() {
    render_(device_, out_.data(), kFrames);
    return out_.data();
  }

 private:
  static constexpr int kSourceBufferSeconds = 4;

  static bool makeCurrent(ALCcontext* context) {
    if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
      auto set = reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
      if (set != nullptr) return set(context) == ALC_TRUE;
    }
    return alcMakeContextCurrent(context) == ALC_TRUE;
  }

  int sources_;
  std::string error_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  ALuint buffer_ = 0;
  std::vector<ALuint> ids_;
  std::vector<float> out_;
};

}  // namespace velto_bench
