// The block pipeline end to end, through the module's callback as a host
// drives it: latency of each path, which stages run under which switches, the
// mix, and settings reaching the stages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/ReverbResponse.h"
#include "dsp/PartitionedConvolver.h"
#include "support/ModuleHost.h"
#include "support/Signals.h"

namespace velto {
namespace {

constexpr int kConvolverDelay = 96;                               // samples
constexpr int kDirectDelay = VELTO_BLOCK_FRAMES + kConvolverDelay; // mask block + convolver
constexpr double kBlurDelay = 239.5;                              // centre of the 480-tap kernel

const test::ModuleHost& host() {
  static const test::ModuleHost instance(VELTO_MODULE_PATH);
  return instance;
}

using test::Stereo;

// A fresh instance, configured by `setup`, renders `in`.
Stereo render(const std::vector<float>& in, const std::function<void(void*)>& setup = {}) {
  void* h = host().create();
  EXPECT_NE(h, nullptr);
  if (setup) setup(h);
  Stereo out;
  host().render(h, in, out.left, out.right);
  host().destroy(h);
  return out;
}

std::vector<float> impulse(int blocks) {
  std::vector<float> x(VELTO_BLOCK_FRAMES * blocks, 0.0f);
  x[0] = 1.0f;
  return x;
}

// Quiet noise keeps the compressors at unity gain, so outputs add linearly.
std::vector<float> quietNoise(int blocks, unsigned seed) {
  return test::gaussianNoise(static_cast<std::size_t>(VELTO_BLOCK_FRAMES) * blocks, seed, 0.02f);
}

int firstAbove(const std::vector<float>& x, float threshold) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > threshold) return static_cast<int>(i);
  return -1;
}

// Signed first moment over the sum: additive under convolution.
double centroid(const std::vector<float>& h) {
  double m0 = 0, m1 = 0;
  for (std::size_t i = 0; i < h.size(); ++i) m0 += h[i], m1 += double(i) * h[i];
  return m1 / m0;
}

void expectEqual(const Stereo& a, const Stereo& b, float tolerance = 0.0f) {
  for (std::size_t i = 0; i < a.left.size(); ++i) {
    ASSERT_NEAR(a.left[i], b.left[i], tolerance) << i;
    ASSERT_NEAR(a.right[i], b.right[i], tolerance) << i;
  }
}

float largestDifference(const Stereo& a, const Stereo& b) {
  float d = 0.0f;
  for (std::size_t i = 0; i < a.left.size(); ++i)
    d = std::max({d, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
  return d;
}

auto reverbOn(float gain) {
  return [gain](void* h) {
    host().setFlag(h, VELTO_FLAG_REVERB, true);
    host().setReverbGain(h, gain);
  };
}

TEST(BlockPipeline, DirectPathArrivesAfterTheMaskBlockAndTheConvolverDelay) {
  const Stereo out = render(impulse(4));
  // Tap 0 of every record is zero and the leading ear starts at tap 1.
  for (int i = 0; i <= kDirectDelay; ++i) ASSERT_NEAR(out.left[i], 0.0f, 1e-6f) << i;
  EXPECT_EQ(firstAbove(out.left, 1e-3f), kDirectDelay + 1);
  EXPECT_EQ(firstAbove(out.right, 1e-3f), kDirectDelay + 1);
}

TEST(BlockPipeline, BlurAddsHalfItsKernelLength) {
  const auto in = impulse(8);
  const Stereo plain = render(in);
  const Stereo blurred = render(in, [](void* h) { host().setFlag(h, VELTO_FLAG_BLUR, true); });
  EXPECT_NEAR(centroid(blurred.left) - centroid(plain.left), kBlurDelay, 0.5);
  EXPECT_NEAR(centroid(blurred.right) - centroid(plain.right), kBlurDelay, 0.5);
}

TEST(BlockPipeline, ReverbPathIsDelayedOnlyByTheConvolver) {
  const auto in = impulse(2);
  const Stereo out = render(in, reverbOn(1.0f));
  // Before the direct path arrives, the output is the reverb alone, fading in.
  PartitionedConvolver shape(16384, kPartitionSize, 256, 4);
  for (int t = 0; t < kDirectDelay - kConvolverDelay; ++t) {
    const float w = t < 256 ? shape.fadeIn(t / 128)[t % 128] : 1.0f;
    const int16_t l = data::kReverbResponse[t], r = data::kReverbResponse[data::kReverbResponseFrames + t];
    ASSERT_NEAR(out.left[kConvolverDelay + t], w * (l > 0 ? l / 32767.0f : l / 32768.0f), 1e-6f) << t;
    ASSERT_NEAR(out.right[kConvolverDelay + t], w * (r > 0 ? r / 32767.0f : r / 32768.0f), 1e-6f) << t;
  }
  for (int i = 0; i < kConvolverDelay; ++i) ASSERT_EQ(out.left[i], 0.0f);
}

TEST(BlockPipeline, ReverbHearsTheRawInputWhateverTheConditioning) {
  const auto in = quietNoise(30, 1);
  const auto air_off = [](void* h) { host().setFlag(h, VELTO_FLAG_AIR_ABSORB, false); };
  const auto with_reverb = [&](void* h) { air_off(h); reverbOn(1.0f)(h); };
  const Stereo dry_air = render(in), wet_air = render(in, reverbOn(1.0f));
  const Stereo dry = render(in, air_off), wet = render(in, with_reverb);
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(wet.left[i] - dry.left[i], wet_air.left[i] - dry_air.left[i], 1e-6f) << i;
    ASSERT_NEAR(wet.right[i] - dry.right[i], wet_air.right[i] - dry_air.right[i], 1e-6f) << i;
  }
  EXPECT_GT(largestDifference(dry, dry_air), 1e-4f);  // air absorption did change the direct path
}

TEST(BlockPipeline, ReverbRunsOnlyAboveTheGainFloor) {
  const auto in = quietNoise(10, 2);
  const Stereo dry = render(in);
  expectEqual(render(in, reverbOn(1e-4f)), dry);
  expectEqual(render(in, reverbOn(0.0f)), dry);
  EXPECT_GT(largestDifference(render(in, reverbOn(2e-4f)), dry), 1e-7f);
}

TEST(BlockPipeline, GainAboveOneIsStoredAsOneAndANegativeGainKeepsThePrevious) {
  const auto in = quietNoise(10, 8);
  expectEqual(render(in, reverbOn(2.0f)), render(in, reverbOn(1.0f)));
  expectEqual(render(in, [](void* h) {
                reverbOn(0.5f)(h);
                EXPECT_EQ(host().setReverbGain(h, -0.5f), -1);
              }),
              render(in, reverbOn(0.5f)));
}

TEST(BlockPipeline, MixAddsTheWeightedReverbToTheDirectPath) {
  const auto in = quietNoise(20, 3);
  const Stereo dry = render(in), full = render(in, reverbOn(1.0f)), half = render(in, reverbOn(0.5f));
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(half.left[i], dry.left[i] + 0.5f * (full.left[i] - dry.left[i]), 1e-6f) << i;
    ASSERT_NEAR(half.right[i], dry.right[i] + 0.5f * (full.right[i] - dry.right[i]), 1e-6f) << i;
  }
}

TEST(BlockPipeline, BlurSilencesTheReverbAndFreezesIt) {
  const auto in = quietNoise(16, 4);
  const auto blur = [](void* h) { host().setFlag(h, VELTO_FLAG_BLUR, true); };
  expectEqual(render(in, [&](void* h) { blur(h); reverbOn(1.0f)(h); }), render(in, blur));

  // Reverb on throughout, blur on for the first half: when blur goes off the
  // reverb resumes from the history it had when blur came on (none), exactly
  // as if it had been switched on only then.
  const auto run = [&](bool reverb_from_start) {
    void* h = host().create();
    host().setFlag(h, VELTO_FLAG_BLUR, true);
    if (reverb_from_start) host().setFlag(h, VELTO_FLAG_REVERB, true);
    Stereo out(in.size());
    for (std::size_t at = 0; at < in.size(); at += VELTO_BLOCK_FRAMES) {
      if (at == in.size() / 2) {
        host().setFlag(h, VELTO_FLAG_BLUR, false);
        host().setFlag(h, VELTO_FLAG_REVERB, true);
      }
      host().process(h, &in[at], &out.left[at], &out.right[at]);
    }
    host().destroy(h);
    return out;
  };
  expectEqual(run(true), run(false));
}

TEST(BlockPipeline, InputMayBeTheLeftOrRightBlock) {
  const auto in = quietNoise(6, 5);
  const Stereo separate = render(in, reverbOn(0.7f));
  void* h = host().create();
  reverbOn(0.7f)(h);
  std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  for (std::size_t at = 0; at < in.size(); at += VELTO_BLOCK_FRAMES) {
    std::copy_n(&in[at], VELTO_BLOCK_FRAMES, left.data());
    host().process(h, left.data(), left.data(), right.data());
    for (int i = 0; i < VELTO_BLOCK_FRAMES; ++i) {
      ASSERT_EQ(left[i], separate.left[at + i]);
      ASSERT_EQ(right[i], separate.right[at + i]);
    }
  }
  host().destroy(h);
}

TEST(BlockPipeline, DistancesBelowOneMetreAreClampedBeforeTheStages) {
  const auto in = quietNoise(12, 6);
  testing::internal::CaptureStdout();
  const Stereo near = render(in, [](void* h) {
    reverbOn(1.0f)(h);
    EXPECT_EQ(host().setDistance(h, 0.3f), 0);
  });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no stage saw 0.3
  expectEqual(near, render(in, [](void* h) {
    reverbOn(1.0f)(h);
    host().setDistance(h, 1.0f);
  }));
  EXPECT_GT(largestDifference(near, render(in, [](void* h) {
    reverbOn(1.0f)(h);
    host().setDistance(h, 250.0f);
  })), 1e-4f);
}

TEST(BlockPipeline, RejectedPositionLeavesRendererAndEqualiserAlone) {
  const auto in = quietNoise(12, 7);
  const Stereo reference = render(in, [](void* h) { host().setPosition(h, 180.0f, 0.0f); });
  const Stereo rejected = render(in, [](void* h) {
    host().setPosition(h, 180.0f, 0.0f);
    EXPECT_EQ(host().setPosition(h, 90.0f, -90.01f), -1);
    EXPECT_EQ(host().setPosition(h, 90.0f, 90.5f), -1);
  });
  expectEqual(rejected, reference);
}

// The HRIR lookup and the equaliser hear the same direction for an azimuth
// outside [0, 360): the rear equaliser set first must not stay in force.
TEST(BlockPipeline, AzimuthOutsideOneTurnRendersAsItsWrappedDirection) {
  const auto in = quietNoise(6, 8);
  const std::pair<float, float> kSameDirections[] = {{-10.0f, 350.0f}, {-190.0f, 170.0f}, {730.0f, 10.0f}};
  for (const auto& [outside, inside] : kSameDirections) {
    const auto from_behind = [](float azimuth) {
      return [azimuth](void* h) {
        host().setPosition(h, 180.0f, 0.0f);
        EXPECT_EQ(host().setPosition(h, azimuth, 0.0f), 0);
      };
    };
    const Stereo wrapped = render(in, from_behind(outside));
    const Stereo direct = render(in, from_behind(inside));
    EXPECT_EQ(wrapped.left, direct.left) << outside << " against " << inside;
    EXPECT_EQ(wrapped.right, direct.right) << outside << " against " << inside;
  }
}

TEST(BlockPipeline, CompressorsReduceOnlyLoudOutput) {
  // A loud source comes out less than ten times a source ten times quieter;
  // the quiet one passes at unity (the pipeline is linear below the threshold).
  std::vector<float> loud(VELTO_BLOCK_FRAMES * 40), quiet(loud.size()), quieter(loud.size());
  for (std::size_t i = 0; i < loud.size(); ++i) {
    loud[i] = 4.0f * std::sin(2.0 * M_PI * 500.0 * i / double(VELTO_SAMPLE_RATE));
    quiet[i] = 0.1f * loud[i];
    quieter[i] = 0.05f * loud[i];
  }
  const auto peak = [](const std::vector<float>& x) {
    float p = 0.0f;
    for (std::size_t i = x.size() / 2; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
  };
  const Stereo a = render(loud), b = render(quiet), c = render(quieter);
  EXPECT_LT(peak(a.left), 0.8f * 10.0f * peak(b.left));
  EXPECT_NEAR(peak(b.left), 2.0f * peak(c.left), 1e-4f);
}

}  // namespace
}  // namespace velto
