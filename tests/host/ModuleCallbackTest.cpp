// Drives the module the way a host does: load it, find the callback in the
// core's registry, and send command records laid out by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/ModuleHost.h"

namespace {

using velto::test::addr;

// Covers the raw command interface: out-of-range ops, null handles and addresses, flag slots and
// the frame count. The tests share one loaded module through `host_`, but those that need an
// instance create and destroy their own, so a setting made in one test can't reach another.
// Results are compared as raw integers, whose meaning depends on the op.
class ModuleCallbackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new velto::test::ModuleHost(VELTO_MODULE_PATH); }

  // A fatal failure here makes gtest skip the test body, so no test calls through a null callback.
  void SetUp() override { ASSERT_NE(host_->callback(), nullptr) << velto::test::libraryError(); }

  // Slots left out go as 0, which reads as a null address or a zero value depending on the op.
  int32_t send(int32_t op, uint64_t instance, uint64_t p0 = 0, uint64_t p1 = 0, uint64_t p2 = 0,
               uint64_t p3 = 0) {
    return host_->send(op, instance, p0, p1, p2, p3);
  }
  // ASSERT_ macros return void, so a function returning a handle can only use EXPECT_.
  void* create() {
    void* handle = host_->create();
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  int32_t process(void* h, const float* in, float* l, float* r, int32_t frames) {
    return host_->process(h, in, l, r, frames);
  }

  // Static because gtest builds a new fixture object for each test.
  static velto::test::ModuleHost* host_;
};

velto::test::ModuleHost* ModuleCallbackTest::host_ = nullptr;

TEST_F(ModuleCallbackTest, ExportsNothingButRegistersItsCallback) {
  EXPECT_EQ(velto::test::librarySymbol(host_->library(), "ModuleCallback"), nullptr);
  // The mangled form of velto::ModuleCallback(void*, void*), in case it is exported without C
  // linkage.
  EXPECT_EQ(velto::test::librarySymbol(host_->library(), "_ZN5velto14ModuleCallbackEPvS0_"), nullptr);
  // Nor the embedded tables or the engine's code (a Windows DLL without
  // dllexport would export every global symbol).
  EXPECT_EQ(velto::test::librarySymbol(host_->library(), "_ZN5velto4data14kHrirResponsesE"), nullptr);
  // A second registration of the same name is refused by the core.
  EXPECT_LT(trel_module_register(VELTO_SPATIAL_AUDIO_MODULE_NAME, host_->callback()), 0);
}

TEST_F(ModuleCallbackTest, OutOfRangeOpsAreRejected) {
  void* h = create();
  EXPECT_EQ(send(9, addr(h)), -1);
  EXPECT_EQ(send(-1, addr(h)), -1);
  // A null instance gives 1 for ops 1 to 8, so -1 here means the op's range is checked before the
  // handle.
  EXPECT_EQ(send(INT32_MIN, 0), -1);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_AIR_ABSORB), 1);  // still as it was
  EXPECT_EQ(send(VELTO_OP_DESTROY, addr(h)), 1);
}

TEST_F(ModuleCallbackTest, NullHandleGivesOneForEveryOp) {
  float value = 1.0f;
  int32_t frames = VELTO_BLOCK_FRAMES;
  std::vector<float> block(VELTO_BLOCK_FRAMES);
  // Starts at 1 because op 0 is create, whose instance slot holds the address that receives the
  // handle; a null there gives -1 instead.
  for (int32_t op = 1; op <= 8; ++op) {
    EXPECT_EQ(send(op, 0, addr(&value), addr(&value), addr(block.data()), addr(&frames)), 1) << op;
  }
}

TEST_F(ModuleCallbackTest, CreateWithoutAHandleAddressCreatesNothing) {
  EXPECT_EQ(send(VELTO_OP_CREATE, 0), -1);
}

TEST_F(ModuleCallbackTest, NullCommandIsRejected) {
  // The result is the same with or without a context.
  EXPECT_EQ(host_->callback()(nullptr, nullptr), -1);
  int context = 0;
  EXPECT_EQ(host_->callback()(&context, nullptr), -1);
}

TEST_F(ModuleCallbackTest, FlagsReadBackWithTheWholeSlotAsTheValue) {
  void* h = create();
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_REVERB), 0);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_BLUR), 0);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_AIR_ABSORB), 1);
  // An unknown id gives 1 when set but 0 when read, so a read alone can't tell it from a flag that
  // is off.
  EXPECT_EQ(send(VELTO_OP_SET_FLAG, addr(h), 3, 1), 1);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), 3), 0);
  EXPECT_EQ(send(VELTO_OP_SET_FLAG, addr(h), VELTO_FLAG_AIR_ABSORB, 0), 0);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_AIR_ABSORB), 0);
  // Only the low four bytes are the id; only the whole slot is the value (8
  // bytes on 64-bit targets, 4 on 32-bit ones): its top bit alone is on.
  const uint64_t above_the_id = sizeof(void*) == 8 ? 0xFFFFFFFF00000000ull : 0;
  // On a 64-bit target this is 1 << 63, whose low four bytes are zero: a value cut to 32 bits
  // would read as off, and the read-back below would give 0.
  const uint64_t top_bit = uint64_t{1} << (8 * sizeof(void*) - 1);
  EXPECT_EQ(send(VELTO_OP_SET_FLAG, addr(h), above_the_id | VELTO_FLAG_REVERB, top_bit), 0);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_REVERB), 1);
  EXPECT_EQ(send(VELTO_OP_SET_FLAG, addr(h), VELTO_FLAG_REVERB, 0), 0);
  EXPECT_EQ(send(VELTO_OP_GET_FLAG, addr(h), VELTO_FLAG_REVERB), 0);
  EXPECT_EQ(send(VELTO_OP_DESTROY, addr(h)), 1);
}

TEST_F(ModuleCallbackTest, SettersReturnTheirResults) {
  void* h = create();
  const float az = 30.0f, el_top = 90.0f, el_bottom = -90.0f, el_over = 90.5f;
  EXPECT_EQ(send(VELTO_OP_SET_POSITION, addr(h), addr(&az), addr(&el_top)), 0);
  EXPECT_EQ(send(VELTO_OP_SET_POSITION, addr(h), addr(&az), addr(&el_bottom)), 0);
  // Both poles are inside the range; half a degree past is not.
  EXPECT_EQ(send(VELTO_OP_SET_POSITION, addr(h), addr(&az), addr(&el_over)), -1);
  const float near = 0.3f, far = 250.0f;
  EXPECT_EQ(send(VELTO_OP_SET_DISTANCE, addr(h), addr(&near)), 0);
  EXPECT_EQ(send(VELTO_OP_SET_DISTANCE, addr(h), addr(&far)), 0);
  const float angle = 200.0f;
  EXPECT_EQ(send(VELTO_OP_SET_MASK_ANGLE, addr(h), addr(&angle)), 0);
  const float negative = -0.5f, big = 2.0f;
  // The two ends differ: a gain below zero is refused, one above 1 is accepted.
  EXPECT_EQ(send(VELTO_OP_SET_REVERB_GAIN, addr(h), addr(&negative)), -1);
  EXPECT_EQ(send(VELTO_OP_SET_REVERB_GAIN, addr(h), addr(&big)), 0);
  EXPECT_EQ(send(VELTO_OP_DESTROY, addr(h)), 1);
}

TEST_F(ModuleCallbackTest, NullParameterAddressesAreRejected) {
  void* h = create();
  const float v = 1.0f;
  EXPECT_EQ(send(VELTO_OP_SET_POSITION, addr(h), 0, addr(&v)), -1);
  EXPECT_EQ(send(VELTO_OP_SET_POSITION, addr(h), addr(&v), 0), -1);
  for (int32_t op : {VELTO_OP_SET_DISTANCE, VELTO_OP_SET_MASK_ANGLE, VELTO_OP_SET_REVERB_GAIN}) EXPECT_EQ(send(op, addr(h), 0), -1) << op;
  std::vector<float> in(VELTO_BLOCK_FRAMES), l(VELTO_BLOCK_FRAMES), r(VELTO_BLOCK_FRAMES);
  // The last slot holds the address of the frame count, not the count itself.
  EXPECT_EQ(send(VELTO_OP_PROCESS, addr(h), addr(in.data()), addr(l.data()), addr(r.data()), 0), -1);
  EXPECT_EQ(send(VELTO_OP_DESTROY, addr(h)), 1);
}

TEST_F(ModuleCallbackTest, ProcessAcceptsOnly480Frames) {
  void* h = create();
  // The outputs start at 5.0, a marker that shows whether a rejected call wrote to them.
  std::vector<float> in(VELTO_BLOCK_FRAMES, 0.1f), l(VELTO_BLOCK_FRAMES, 5.0f), r(VELTO_BLOCK_FRAMES, 5.0f);
  EXPECT_EQ(process(h, in.data(), l.data(), r.data(), 479), -1);
  EXPECT_EQ(process(h, in.data(), l.data(), r.data(), 481), -1);
  EXPECT_EQ(process(h, in.data(), l.data(), nullptr, VELTO_BLOCK_FRAMES), -1);
  // Checked after all three refusals, so a null right channel must be caught before the left one
  // is written.
  for (float v : l) ASSERT_EQ(v, 5.0f);
  EXPECT_EQ(process(h, in.data(), l.data(), r.data(), VELTO_BLOCK_FRAMES), 0);
  for (float v : l) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(send(VELTO_OP_DESTROY, addr(h)), 1);
}

}  // namespace
