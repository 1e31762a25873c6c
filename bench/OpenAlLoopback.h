#pragma once

// OpenAL Soft's loopback device at 48 kHz, stereo float, HRTF on, with N
// looping mono sources of talker-like noise spread round the head: the peer
// the benchmarks time the module against. With a shared room, one EFX
// reverb slot that every source sends to, as games and conferencing peers
// give their sources a room.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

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
  explicit OpenAlLoopback(int sources, bool shared_room = false)
      : sources_(sources), out_(static_cast<std::size_t>(kFrames) * 2) {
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
                                 ALC_STEREO_SOURCES, 1, ALC_MAX_AUXILIARY_SENDS, 1, 0};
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
    if (shared_room && !sendToOneRoom()) return;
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
    if (slot_ != 0) delete_slots_(1, &slot_);
    if (effect_ != 0) delete_effects_(1, &effect_);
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

  // One reverb effect in one auxiliary slot, every source's first send to it.
  bool sendToOneRoom() {
    if (!alcIsExtensionPresent(device_, "ALC_EXT_EFX")) {
      error_ = "no EFX on the OpenAL device";
      return false;
    }
    auto gen_effects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    auto effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    auto gen_slots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    auto sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    delete_effects_ = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
    delete_slots_ = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
    if (!gen_effects || !effecti || !gen_slots || !sloti || !delete_effects_ || !delete_slots_) {
      error_ = "no EFX functions in OpenAL";
      return false;
    }
    gen_effects(1, &effect_);
    effecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    gen_slots(1, &slot_);
    sloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));
    for (const ALuint id : ids_) alSource3i(id, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot_), 0, AL_FILTER_NULL);
    if (alGetError() != AL_NO_ERROR) {
      error_ = "OpenAL could not give the sources a shared reverb slot";
      return false;
    }
    return true;
  }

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
  ALuint effect_ = 0, slot_ = 0;
  LPALDELETEEFFECTS delete_effects_ = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS delete_slots_ = nullptr;
  std::vector<ALuint> ids_;
  std::vector<float> out_;
};

}  // namespace velto_bench
