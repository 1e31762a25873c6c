// Drives ModuleCallback with arbitrary command sequences over a small pool of
// live handles: every op (out-of-range ones too), any flag id and value,
// floats of every class (NaN, infinities, huge, subnormal), frame counts,
// null addresses, aliased blocks and audio of arbitrary bits. Stops on any
// sanitizer report, on non-finite output after a block, and on a result the
// command contract does not allow.
//
// The input is a sequence of commands, each a header byte and its operands:
//   header: bits 0-3 op (0-8; 9-14 out of range; 15: a raw 32-bit op follows),
//           bits 4-5 pool slot, bit 6 null handle, bit 7 null parameter address.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/ModuleCallback.h"
#include "velto/spatial_audio_extension.h"

namespace {

constexpr int kPoolSize = 4;
constexpr int kMaxRepeats = 4;  // blocks per op 7 command, to let state build up
// Overwrites both outputs before each block, so what the previous block left there cannot pass for
// this one's result.
constexpr float kSentinel = 12345.0f;

// Reads past the end give zeros instead of failing, so an input cut off in mid-command still
// decodes and no caller checks lengths.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <typename T>
  T raw() {
    T value{};
    uint8_t bytes[sizeof(T)] = {};
    for (uint8_t& b : bytes) b = byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Holds both sides of the elevation limits (90 and 90.0001) beside the extreme float classes,
// since random bits would seldom hit them.
const float kSpecialFloats[] = {
    std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    0.0f, -0.0f, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, std::numeric_limits<float>::denorm_min(), 1e30f, -1e30f,
    90.0f, -90.0f, 90.0001f, -90.0001f, 1e-4f, 2e-4f, 1.0f, 0.999f, 360.0f, 180.0f, 1e-30f};

float readFloat(ByteReader& in) {
  const uint8_t kind = in.byte();
  switch (kind % 4) {
    // The low two bits chose this case, so the rest index the table: kind 52 gives 52 / 4 = 13,
    // which is 90.0f.
    case 0: return kSpecialFloats[(kind / 4) % (sizeof kSpecialFloats / sizeof kSpecialFloats[0])];
    case 1: return in.raw<float>();
    case 2: return static_cast<float>(static_cast<int8_t>(in.byte())) * 3.0f;  // degrees, +-384
    default: return static_cast<float>(in.byte()) / 128.0f;                    // gains and distances, 0..2
  }
}

// Fills a block: silence, a constant, a tone, noise, or raw bits tiled from the input.
void readBlock(ByteReader& in, float* block) {
  const uint8_t kind = in.byte();
  switch (kind % 5) {
    case 0: std::fill_n(block, VELTO_BLOCK_FRAMES, 0.0f); break;
    case 1: std::fill_n(block, VELTO_BLOCK_FRAMES, readFloat(in)); break;
    case 2: {
      // Amplitude is read before step. The step runs from 0.01 (byte 0) to 2.56 (byte 255) radians
      // per sample, and the amplitude may itself be NaN or infinite.
      const float amplitude = readFloat(in), step = static_cast<float>(in.byte() + 1) * 0.01f;
      for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) block[i] = amplitude * std::sin(step * static_cast<float>(i));
      break;
    }
    case 3: {
      // A xorshift generator started at zero stays at zero, so the lowest bit is forced on.
      uint32_t state = in.raw<uint32_t>() | 1u;
      const float amplitude = readFloat(in);
      for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits fit a float exactly and map to -1 up to just under 1: 12582912 / 8388608
        // - 1 = 0.5.
        block[i] = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
      }
      // Sprinkle special values.
      for (int k = in.byte() % 8; k > 0; --k) block[in.raw<uint16_t>() % VELTO_BLOCK_FRAMES] = readFloat(in);
      break;
    }
    default: {
      uint8_t bytes[64];
      // A multiple of four from 4 to 64 fits the buffer and keeps every tile aligned to whole
      // floats: byte 17 gives 8 bytes, two floats repeated through the block.
      const int count = 4 * (1 + in.byte() % 16);
      for (int i = 0; i < count; ++i) bytes[i] = in.byte();
      auto* out = reinterpret_cast<uint8_t*>(block);
      for (size_t i = 0; i < VELTO_BLOCK_FRAMES * sizeof(float); ++i) out[i] = bytes[i % count];
      break;
    }
  }
}

// Aborting makes the fuzzer treat a broken contract as a crash and keep the input that caused it.
[[noreturn]] void fail(const char* what, int32_t op, int32_t result) {
  std::fprintf(stderr, "contract broken: %s (op %d, result %d)\n", what, op, result);
  std::abort();
}

bool allFinite(const float* x) {
  for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

struct Slot {
  void* handle = nullptr;
  // The initial values must match those of a new instance, or a getFlag before any setFlag would
  // be reported as a disagreement.
  bool flags[3] = {false, false, true};  // what getFlag must answer
};

int32_t send(int32_t op, void* instance, void* p0 = nullptr, void* p1 = nullptr, void* p2 = nullptr,
             void* p3 = nullptr) {
  ModuleCommand command{op, instance, p0, p1, p2, p3};
  return velto::ModuleCallback(nullptr, &command);
}

// Flag ids and values travel in the pointer itself, not behind an address.
void* asSlot(uint64_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

// Blocks live outside the instances, as the host's buffers do.
float g_input[VELTO_BLOCK_FRAMES];
float g_left[VELTO_BLOCK_FRAMES];
float g_right[VELTO_BLOCK_FRAMES];
float g_left_before[VELTO_BLOCK_FRAMES];
float g_right_before[VELTO_BLOCK_FRAMES];

// Decodes one command, sends it and checks the answer against the slot's record. Header 0x91, for
// example, is op 1 on slot 1 with a null parameter address and the slot's own handle.
void runOne(ByteReader& in, Slot (&pool)[kPoolSize]) {
  const uint8_t header = in.byte();
  int32_t op = header & 0x0F;
  // The raw op may still fall in the valid range, and is then handled like any other.
  if (op == 15) op = in.raw<int32_t>();
  Slot& slot = pool[(header >> 4) & 3];
  const bool null_handle = header & 0x40;
  const bool null_address = header & 0x80;
  void* handle = null_handle ? nullptr : slot.handle;

  if (op < VELTO_OP_CREATE || op > VELTO_OP_DESTROY) {
    const int32_t result = send(op, handle);
    if (result != -1) fail("out-of-range op accepted", op, result);
    return;
  }
  if (op == VELTO_OP_CREATE) {
    // Create would overwrite the only copy of the old handle and leak that instance, so it is
    // destroyed first. With a null address the slot then stays empty.
    if (slot.handle != nullptr) {
      send(VELTO_OP_DESTROY, slot.handle);
      slot = Slot{};
    }
    const int32_t result = send(VELTO_OP_CREATE, null_address ? nullptr : &slot.handle);
    if (!null_address && (result != 1 || slot.handle == nullptr)) fail("create failed", op, result);
    return;
  }
  // Also taken when the slot was never filled. The module has to answer before reading parameters:
  // value is a single float, so reading a whole block through it would overrun.
  if (handle == nullptr) {
    // Whatever the parameters, a null handle is answered with 1.
    float value = 0.0f;
    const int32_t result = send(op, nullptr, &value, &value, g_left, &value);
    if (result != 1) fail("null handle not answered with 1", op, result);
    return;
  }

  switch (op) {
    case VELTO_OP_SET_POSITION: {
      float azimuth = readFloat(in), elevation = readFloat(in);
      const uint8_t which = null_address ? in.byte() : 0;
      const int32_t result = send(op, handle, (which & 1) ? nullptr : &azimuth, (which & 2) ? nullptr : &elevation);
      if (result != 0 && result != -1) fail("setPosition result", op, result);
      // NaN fails both comparisons, so the negated range counts it as a bad elevation too.
      if (result == 0 && !(elevation >= -90.0f && elevation <= 90.0f)) fail("bad elevation accepted", op, result);
      break;
    }
    case VELTO_OP_SET_DISTANCE:
    case VELTO_OP_SET_MASK_ANGLE:
    case VELTO_OP_SET_REVERB_GAIN: {
      float value = readFloat(in);
      const int32_t result = send(op, handle, null_address ? nullptr : &value);
      if (result != 0 && result != -1) fail("setter result", op, result);
      // -0.0f is not below zero, so accepting it is no breach.
      if (op == VELTO_OP_SET_REVERB_GAIN && result == 0 && value < 0.0f) fail("negative gain accepted", op, result);
      break;
    }
    case VELTO_OP_SET_FLAG: {
      const uint8_t kind = in.byte();
      // The short form is sign-extended, so byte 0xFF becomes an id of all ones and tests negative
      // ids.
      const uint64_t id = (kind & 1) ? in.raw<uint64_t>() : static_cast<uint64_t>(static_cast<int8_t>(in.byte()));
      const uint64_t on = (kind & 2) ? in.raw<uint64_t>() : (kind >> 2) & 1;
      const int32_t result = send(op, handle, asSlot(id), asSlot(on));
      // Only the low 32 bits select the flag: id 0x100000002 gives 2 and is known.
      const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(id));
      const bool known = low >= 0 && low <= 2;
      if (result != (known ? 0 : 1)) fail("setFlag result", op, result);
      if (known) slot.flags[low] = on != 0;
      break;
    }
    case VELTO_OP_GET_FLAG: {
      const uint64_t id = (in.byte() & 1) ? in.raw<uint64_t>() : static_cast<uint64_t>(in.byte() % 4);
      const int32_t result = send(op, handle, asSlot(id));
      const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(id));
      // An unknown id must read as 0, the same answer as a flag that is off.
      const int32_t expected = (low >= 0 && low <= 2) ? slot.flags[low] : 0;
      if (result != expected) fail("getFlag disagrees with the last setFlag", op, result);
      break;
    }
    case VELTO_OP_PROCESS: {
      const uint8_t layout = in.byte();
      const uint8_t frames_kind = in.byte();
      int32_t frames = VELTO_BLOCK_FRAMES;
      // Kind 7 takes any count and kind 6 one within -128 to 127 of a full block; the other kinds
      // keep the full block, so most commands get as far as rendering.
      if (frames_kind % 8 == 7) frames = in.raw<int32_t>();
      else if (frames_kind % 8 == 6) frames = VELTO_BLOCK_FRAMES + static_cast<int8_t>(in.byte());
      // Layout 0x31 gives 1 + 3 % 4 = 4 blocks, with the input aliased to the left output.
      const int repeats = 1 + (layout >> 4) % kMaxRepeats;
      for (int r = 0; r < repeats; ++r) {
        readBlock(in, g_input);
        std::fill_n(g_left, VELTO_BLOCK_FRAMES, kSentinel);
        std::fill_n(g_right, VELTO_BLOCK_FRAMES, kSentinel);
        // The input may be the left or the right block itself.
        float* input = g_input;
        if (layout % 4 == 1) input = static_cast<float*>(std::memcpy(g_left, g_input, sizeof g_input));
        if (layout % 4 == 2) input = static_cast<float*>(std::memcpy(g_right, g_input, sizeof g_input));
        // Taken after the aliasing copies, which replace the sentinel in one output; an earlier
        // snapshot would make a rejected block look written.
        std::memcpy(g_left_before, g_left, sizeof g_left);
        std::memcpy(g_right_before, g_right, sizeof g_right);
        const uint8_t nulls = null_address ? in.byte() : 0;
        const float* in_block = (nulls & 1) ? nullptr : input;
        float* left = (nulls & 2) ? nullptr : g_left;
        float* right = (nulls & 4) ? nullptr : g_right;
        int32_t* frames_address = (nulls & 8) ? nullptr : &frames;
        const int32_t result = send(op, handle, const_cast<float*>(in_block), left, right, frames_address);
        // One null address or a wrong frame count is enough to require -1; the contents of the
        // audio never are.
        const bool acceptable = in_block && left && right && frames_address && frames == VELTO_BLOCK_FRAMES;
        if (result != (acceptable ? 0 : -1)) fail("process result", op, result);
        // Holds even when the input has NaN or infinities, and for the later blocks of the same
        // instance.
        if (result == 0 && (!allFinite(g_left) || !allFinite(g_right))) fail("non-finite output", op, result);
        // Compares bytes, not floats, because an aliased input may contain NaN, which never equals
        // itself.
        if (result != 0 && (std::memcmp(g_left, g_left_before, sizeof g_left) != 0 ||
                            std::memcmp(g_right, g_right_before, sizeof g_right) != 0))
          fail("rejected block wrote output", op, result);
      }
      break;
    }
    case VELTO_OP_DESTROY: {
      const int32_t result = send(op, handle);
      if (result != 1) fail("destroy result", op, result);
      // Clearing the slot turns later commands on it into null-handle commands instead of uses of
      // a freed instance.
      slot = Slot{};
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  // A fresh pool for each input means that no handle or flag record carries over, so a failing
  // input can be replayed alone.
  Slot pool[kPoolSize];
  for (int commands = 0; !in.done() && commands < 256; ++commands) runOne(in, pool);
  // Instances still alive at the end are destroyed here, or each run would leak them.
  for (Slot& slot : pool)
    if (slot.handle != nullptr) send(VELTO_OP_DESTROY, slot.handle);
  return 0;
}
