#pragma once

// Sends command records to a module callback as a host lays them out: op,
// then five pointer-sized slots (instance, param0..param3): 8 bytes each on
// 64-bit targets, 4 on 32-bit ones.
#include <cstdint>

#include "velto/spatial_audio_extension.h"

namespace velto::test {

class CallbackDriver {
 public:
  using Callback = int32_t (*)(void* context, void* command);

  // callback: not owned; the module's entry point (linked in or looked up).
  explicit CallbackDriver(Callback callback) : callback_(callback) {}

  static uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

  Callback callback() const { return callback_; }

  int32_t send(int32_t op, uint64_t instance, uint64_t p0 = 0, uint64_t p1 = 0, uint64_t p2 = 0,
               uint64_t p3 = 0) const {
    Record record{op, {slot(instance), slot(p0), slot(p1), slot(p2), slot(p3)}};
    return callback_(nullptr, &record);
  }

  void* create() const {
    // The instance slot carries the address of this variable, not a handle; if the callback writes
    // nothing there, the result is null.
    void* handle = nullptr;
    send(VELTO_OP_CREATE, addr(&handle));
    return handle;
  }
  int32_t destroy(void* h) const { return send(VELTO_OP_DESTROY, addr(h)); }
  int32_t setPosition(void* h, float az, float el) const { return send(VELTO_OP_SET_POSITION, addr(h), addr(&az), addr(&el)); }
  int32_t setDistance(void* h, float d) const { return send(VELTO_OP_SET_DISTANCE, addr(h), addr(&d)); }
  int32_t setMaskAngle(void* h, float a) const { return send(VELTO_OP_SET_MASK_ANGLE, addr(h), addr(&a)); }
  int32_t setReverbGain(void* h, float g) const { return send(VELTO_OP_SET_REVERB_GAIN, addr(h), addr(&g)); }
  int32_t setFlag(void* h, int32_t id, bool on) const {
    // The cast to uint32_t keeps a negative id from being sign-extended: -1 fills the slot as
    // 0x00000000FFFFFFFF.
    return send(VELTO_OP_SET_FLAG, addr(h), static_cast<uint32_t>(id), on ? 1 : 0);
  }
  int32_t getFlag(void* h, int32_t id) const { return send(VELTO_OP_GET_FLAG, addr(h), static_cast<uint32_t>(id)); }
  int32_t process(void* h, const float* in, float* left, float* right, int32_t frames = VELTO_BLOCK_FRAMES) const {
    return send(VELTO_OP_PROCESS, addr(h), addr(in), addr(left), addr(right), addr(&frames));
  }

 protected:
  // Leaves callback_ null, so a derived class must call setCallback before anything is sent.
  CallbackDriver() = default;
  void setCallback(Callback callback) { callback_ = callback; }

 private:
  // An address or a value of at most 32 bits: both fit a slot on every target.
  static uintptr_t slot(uint64_t value) { return static_cast<uintptr_t>(value); }

  // The slots' alignment pads op to a slot's size where slots are 8 bytes.
  struct Record {
    int32_t op;
    uintptr_t slot[5];
  };
  static_assert(sizeof(Record) == sizeof(ModuleCommand));

  Callback callback_ = nullptr;
};

}  // namespace velto::test
