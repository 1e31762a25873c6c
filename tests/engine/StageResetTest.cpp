// Every stage with state, and the engine over them: after reset() an
// instance that has heard a stream, and had other settings on the way,
// renders what a new instance given the same settings renders, bit for bit,
// and the reset allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "binaural/AnechoicStereo.h"
#include "conditioning/AirAbsorber.h"
#include "conditioning/Biquad.h"
#include "conditioning/BlurFilter.h"
#include "conditioning/DirectEqualizer.h"
#include "conditioning/SpectralMask.h"
#include "dsp/AudioBlock.h"
#include "dsp/DistanceGain.h"
#include "dsp/FftEngine.h"
#include "dsp/PartitionedConvolver.h"
#include "engine/OutputCompressor.h"
#include "engine/SharedRoom.h"
#include "engine/SpatialAudioProcessor.h"
#include "reverb/ReverbStereo.h"
#include "support/AllocationCounter.h"
#include "support/Blocks.h"
#include "support/Signals.h"

namespace velto {
namespace {

// Blocks of the stream heard before the reset, and of the probe after it:
// long enough to pass every crossfade, the mask's frame, the blur's kernel
// and the reverb's head and first tail partitions.
constexpr int kHeardBlocks = 12;
// Sets how much is compared: a stage with one output gives 12 * kBlockFrames samples, one with two
// ears twice that, and DistanceGain, with one value per block, just 12.
constexpr int kProbeBlocks = 12;

// One stage's life: build it, give it settings, render blocks, reset it.
// A stage with several outputs renders them one after the other per block.
struct Stage {
  // Called only for the instance that hears the stream, before its first block. It may be empty,
  // and then the first half of the stream runs on the stage's defaults.
  std::function<void()> configure_before;  // the settings of the stream heard
  // Must set everything configure_before sets. A setting left out would keep its earlier value in
  // the heard instance and the default in the new one, and the two would differ through no fault
  // of the reset.
  std::function<void()> configure;         // the settings the probe is rendered with
  // Reads kBlockFrames samples from in and appends to out without clearing it. It must append the
  // same number in both renderings, since the test compares sizes first.
  std::function<void(const float* in, std::vector<float>& out)> block;
  // Runs while allocations are counted, so the closure must do nothing but reset the stage.
  std::function<void()> reset;
};

// A case holds a recipe and no instance: make runs once per rendering, so the heard stage and the
// new one share no state.
struct Case {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest demands. The pointer is not owned; the cases
  // pass string literals.
  const char* name;
  std::function<Stage()> make;  // a new instance, owned by the closures
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Rendering {
  std::vector<float> out;
  // Allocations and frees together; stays 0 for an instance that was never reset.
  std::size_t reset_allocations = 0;
};

// heard: the instance hears a stream (under other settings first) and is
// reset before the probe; else it is new when given the settings.
Rendering render(const Case& c, bool heard) {
  Stage s = c.make();
  // Fixed seeds, one for the stream and another for the probe: both renderings must get the same
  // probe, while the probe must not simply repeat what was heard.
  const std::vector<float> stream = test::noise(static_cast<std::size_t>(kHeardBlocks) * kBlockFrames, 3);
  const std::vector<float> probe = test::noise(static_cast<std::size_t>(kProbeBlocks) * kBlockFrames, 4);
  Rendering r;
  // Takes the output of the stream heard, so that r.out holds the probe alone and has the same
  // length in both renderings.
  std::vector<float> ignored;
  if (heard) {
    s.configure_before();
    for (int b = 0; b < kHeardBlocks; ++b) {
      // The settings change in mid-stream: with 12 blocks, 0 to 5 run under the earlier settings
      // and 6 to 11 under the final ones. The reset thus meets a stage that has moved from one to
      // the other while running.
      if (b == kHeardBlocks / 2) s.configure();
      s.block(stream.data() + static_cast<std::ptrdiff_t>(b) * kBlockFrames, ignored);
    }
    // Made only now, after the stream, so that the growth of ignored is not counted.
    test::AllocationCounter counter;
    // The settings are not given again after this, so the reset has to clear what was heard and
    // yet keep what configure set.
    s.reset();
    // Frees count too, so a reset that only gives memory back also fails.
    r.reset_allocations = counter.allocations() + counter.frees();
  } else {
    s.configure();
  }
  for (int b = 0; b < kProbeBlocks; ++b) s.block(probe.data() + static_cast<std::ptrdiff_t>(b) * kBlockFrames, r.out);
  return r;
}

void append(std::vector<float>& out, const float* block, int32_t n) { out.insert(out.end(), block, block + n); }

// One block through a stage with a left and a right output, both ears appended.
template <typename Render>
void appendEars(std::vector<float>& out, Render render) {
  // Not initialised, so render must write every sample of both ears; one left out would put an
  // indeterminate value into the comparison.
  float left[kBlockFrames], right[kBlockFrames];
  render(left, right);
  append(out, left, kBlockFrames);
  append(out, right, kBlockFrames);
}

// The engine with the given switches, the settings moved between the
// stream and the probe.
Case engineCase(const char* name, bool reverb, bool blur) {
  // The switches are captured by value because the closure runs long after engineCase has
  // returned.
  return {name, [reverb, blur] {
            // Each of the four closures holds a share of the processor, which therefore lives
            // exactly as long as the Stage and its copies.
            auto p = std::make_shared<SpatialAudioProcessor>();
            Stage s;
            // Reverb and blur are both on here whatever the case asks for. In EngineReverbOff, for
            // example, both run for blocks 0 to 5 and are switched off at block 6, so the reset
            // also has to deal with what a path now off has heard.
            s.configure_before = [p] {
              p->setPosition(200.0f, -30.0f);
              p->setDistance(7.0f);
              p->setMaskAngle(20.0f);
              p->setFlag(SpatialAudioProcessor::kReverbFlag, true);
              p->setFlag(SpatialAudioProcessor::kBlurFlag, true);
              p->setFlag(SpatialAudioProcessor::kAirAbsorbFlag, false);
              p->setReverbGain(0.3f);
            };
            // Sets again each of the seven values moved above, three flags among them, so that
            // nothing of the earlier settings remains by the time of the reset.
            s.configure = [p, reverb, blur] {
              p->setFlag(SpatialAudioProcessor::kReverbFlag, reverb);
              p->setFlag(SpatialAudioProcessor::kBlurFlag, blur);
              p->setFlag(SpatialAudioProcessor::kAirAbsorbFlag, true);
              p->setDistance(3.0f);
              p->setMaskAngle(100.0f);
              p->setReverbGain(0.8f);
              p->setPosition(60.0f, 10.0f);
            };
            s.block = [p](const float* in, std::vector<float>& out) {
              appendEars(out, [&](float* left, float* right) { p->process(in, left, right, kBlockFrames); });
            };
            s.reset = [p] { p->reset(); };
            return s;
          }};
}

// Called when the tests are registered, so it only collects recipes; no stage is built until a
// test runs.
std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"FftEngine", [] {
                 auto e = std::make_shared<FftEngine>(1024, kBlockFrames, 1024);
                 const std::vector<float> h = test::noise(960, 5);
                 // With nothing set beforehand, the engine hears blocks 0 to 5 before it has been
                 // given a response. The closure keeps its own copy of h, as the local one is gone
                 // when the closure runs.
                 return Stage{[] {}, [e, h] { e->setResponse(h.data(), static_cast<int32_t>(h.size())); },
                              [e](const float* in, std::vector<float>& out) {
                                float y[kBlockFrames];
                                e->process(test::samples(in, kBlockFrames), test::samples(y, kBlockFrames));
                                append(out, y, kBlockFrames);
                              },
                              [e] { e->reset(); }};
               }});
  c.push_back({"PartitionedConvolver", [] {
                 auto v = std::make_shared<PartitionedConvolver>(300, kPartitionSize, 256, 4);
                 // Two partitions of 128 taps.
                 const std::vector<float> before = test::noise(256, 6), after = test::noise(256, 7);
                 // Both responses have 256 taps, so the change in mid-stream replaces the values
                 // and not the number of partitions.
                 return Stage{[v, before] { v->setResponse(before.data(), 256); },
                              [v, after] { v->setResponse(after.data(), 256); },
                              [v](const float* in, std::vector<float>& out) {
                                float y[kBlockFrames];
                                v->process(test::block(in), test::block(y));
                                append(out, y, kBlockFrames);
                              },
                              [v] { v->reset(); }};
               }});
  c.push_back({"Biquad", [] {
                 auto q = std::make_shared<Biquad>();
                 return Stage{[q] { q->designPeak(1000.0f, 9.0f, 2.0f); }, [q] { q->designPeak(3000.0f, -6.0f, 4.0f); },
                              [q](const float* in, std::vector<float>& out) {
                                for (int i = 0; i < kBlockFrames; ++i) {
                                  // Filtered in place, one sample at a time, on a copy because the
                                  // input is const.
                                  float x = in[i];
                                  q->process(x);
                                  out.push_back(x);
                                }
                              },
                              [q] { q->reset(); }};
               }});
  c.push_back({"AirAbsorber", [] {
                 auto a = std::make_shared<AirAbsorber>();
                 return Stage{[a] { a->setDistance(40.0f); }, [a] { a->setDistance(12.0f); },
                              [a](const float* in, std::vector<float>& out) {
                                float y[kBlockFrames];
                                a->process(test::block(in), y);
                                append(out, y, kBlockFrames);
                              },
                              [a] { a->reset(); }};
               }});
  c.push_back({"DirectEqualizer", [] {
                 // The rear zone before, four sections; the front after.
                 auto q = std::make_shared<DirectEqualizer>();
                 return Stage{[q] { q->setDirection(180.0f, 0.0f); }, [q] { q->setDirection(5.0f, 5.0f); },
                              [q](const float* in, std::vector<float>& out) {
                                float y[kBlockFrames];
                                q->process(test::block(in), y);
                                append(out, y, kBlockFrames);
                              },
                              [q] { q->reset(); }};
               }});
  // Both cases start from an angle of 10, so the flat one changes from a shaped mask to a flat one
  // while the stream runs.
  for (const float angle : {180.0f, 60.0f}) {
    // A flat mask keeps its block only; any other the transformed half frame.
    c.push_back({angle == 180.0f ? "SpectralMaskFlat" : "SpectralMask", [angle] {
                   auto m = std::make_shared<SpectralMask>();
                   return Stage{[m] { m->setMaskAngle(10.0f); }, [m, angle] { m->setMaskAngle(angle); },
                                [m](const float* in, std::vector<float>& out) {
                                  float y[kBlockFrames];
                                  m->process(test::block(in), y);
                                  append(out, y, kBlockFrames);
                                },
                                [m] { m->reset(); }};
                 }});
  }
  c.push_back({"BlurFilter", [] {
                 auto f = std::make_shared<BlurFilter>(480, 50.0f);
                 // There is nothing to set, so the heard instance and the new one differ only by
                 // the 12 blocks and the reset.
                 return Stage{[] {}, [] {},
                              [f](const float* in, std::vector<float>& out) {
                                float y[kBlockFrames];
                                f->process(test::block(in), y);
                                append(out, y, kBlockFrames);
                              },
                              [f] { f->reset(); }};
               }});
  c.push_back({"AnechoicStereo", [] {
                 auto a = std::make_shared<AnechoicStereo>(kSampleRate);
                 return Stage{[a] {
                                a->setPosition(270.0f, 40.0f);
                                a->setDistance(9.0f);
                              },
                              [a] {
                                a->setPosition(90.0f, 0.0f);
                                a->setDistance(2.0f);
                              },
                              [a](const float* in, std::vector<float>& out) {
                                appendEars(out, [&](float* left, float* right) {
                                  a->process(test::block(in), test::block(left), test::block(right));
                                });
                              },
                              [a] { a->reset(); }};
               }});
  // Never given a position or distance, so the reset must lead back to the state the constructor
  // leaves, not to one a setter has established.
  c.push_back({"AnechoicStereoNeverMoved", [] {
                 auto a = std::make_shared<AnechoicStereo>(kSampleRate);
                 return Stage{[] {}, [] {},
                              [a](const float* in, std::vector<float>& out) {
                                appendEars(out, [&](float* left, float* right) {
                                  a->process(test::block(in), test::block(left), test::block(right));
                                });
                              },
                              [a] { a->reset(); }};
               }});
  c.push_back({"ReverbStereo", [] {
                 auto r = std::make_shared<ReverbStereo>(kSampleRate);
                 return Stage{[r] {
                                r->setEnabled(true);
                                r->setDistance(20.0f);
                              },
                              [r] {
                                // Enabled here as well, since a new instance gets only this
                                // closure and not the one above.
                                r->setEnabled(true);
                                r->setDistance(4.0f);
                              },
                              [r](const float* in, std::vector<float>& out) {
                                // Zeroed for each block, unlike the buffers of the other stages,
                                // so the samples compared are defined even where process adds to
                                // its outputs or leaves them alone.
                                float left[kBlockFrames] = {}, right[kBlockFrames] = {};
                                r->process(test::block(in), left, right);
                                append(out, left, kBlockFrames);
                                append(out, right, kBlockFrames);
                              },
                              [r] { r->reset(); }};
               }});
  c.push_back({"SharedRoom", [] {
                 auto r = std::make_shared<SharedRoom>();
                 return Stage{[] {}, [] {},
                              [r](const float* in, std::vector<float>& out) {
                                appendEars(out, [&](float* left, float* right) {
                                  r->process(test::block(in), test::block(left), test::block(right));
                                });
                              },
                              [r] { r->reset(); }};
               }});
  c.push_back({"OutputCompressor", [] {
                 // Loud enough to compress: the envelope carries over.
                 static constexpr CompressorParams kParams{0.005f, 0.15f, 4.0f, -3.0f};
                 auto o = std::make_shared<OutputCompressor>(kSampleRate, &kParams);
                 return Stage{[] {}, [] {},
                              [o](const float* in, std::vector<float>& out) {
                                float y[kBlockFrames];
                                for (int i = 0; i < kBlockFrames; ++i) y[i] = 1.5f * in[i];
                                o->process(y, y);
                                append(out, y, kBlockFrames);
                              },
                              [o] { o->reset(); }};
               }});
  c.push_back({"DistanceGain", [] {
                 auto g = std::make_shared<DistanceGain>(kSampleRate);
                 // The distance is an argument of each step and not a setting of the stage, so the
                 // closures share it here: 30 for blocks 0 to 5, then 5. A new instance is
                 // configured before its first step and never sees the 30.
                 auto d = std::make_shared<float>(30.0f);
                 return Stage{[] {}, [d] { *d = 5.0f; },
                              [g, d](const float*, std::vector<float>& out) {
                                // One step per block, with the input ignored; the probe compares
                                // the 12 gains that follow the reset.
                                out.push_back(g->stepInverseDistance(*d));
                              },
                              [g] { g->reset(); }};
               }});
  c.push_back(engineCase("EngineReverbOff", false, false));
  c.push_back(engineCase("EngineReverbOn", true, false));
  c.push_back(engineCase("EngineBlurOn", false, true));
  return c;
}

class StageReset : public ::testing::TestWithParam<Case> {};

TEST_P(StageReset, RendersAsANewInstanceWithTheSameSettingsAndAllocatesNothing) {
  const Rendering fresh = render(GetParam(), false);
  const Rendering reset = render(GetParam(), true);
  // Fatal on purpose: the loop below indexes both vectors up to the size of fresh.out.
  ASSERT_EQ(reset.out.size(), fresh.out.size());
  double energy = 0.0;
  for (float x : fresh.out) energy += static_cast<double>(x) * x;
  // Two silent renderings would match whatever the reset did, so the new instance has to be heard.
  EXPECT_GT(energy, 0.0);
  // first starts one past the last index, so any differing sample lowers it.
  std::size_t differing = 0, first = fresh.out.size();
  for (std::size_t i = 0; i < fresh.out.size(); ++i) {
    // No tolerance. A NaN in both counts as a difference too, being unequal to itself.
    if (reset.out[i] != fresh.out[i]) {
      ++differing;
      first = std::min(first, i);
    }
  }
  // The index counts through the appended blocks. For a stage with two ears, 5 * kBlockFrames + 3
  // is sample 3 of the right ear in block 2, as each block puts left before right.
  EXPECT_EQ(differing, 0u) << "first at " << first;
  EXPECT_EQ(reset.reset_allocations, 0u);
}

// The last argument names each test after its case instead of its index, so one stage can be
// picked out with a filter.
INSTANTIATE_TEST_SUITE_P(Stages, StageReset, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto
