// Instances share nothing but the HRIR cell map, built once on the process's
// first lookup. Many threads creating, driving and destroying their own
// instances at once, that first lookup included, must compute exactly what
// one thread computes alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "host/ModuleCallback.h"
#include "support/CallbackDriver.h"
#include "support/Signals.h"
#include "support/StartingLine.h"

namespace velto {
namespace {

using test::CallbackDriver;
using test::Xorshift;

constexpr int kThreads = 12;
constexpr int kInstancesPerThread = 2;
constexpr int kBlocks = 60;

// One instance's life, its settings a function of script only: create,
// configure, render, re-aim now and then, destroy.
uint64_t runScript(int script) {
  const CallbackDriver driver(&ModuleCallback);
  Xorshift rng(static_cast<uint32_t>(1000 + script));
  void* h = driver.create();
  if (h == nullptr) return 0;
  driver.setPosition(h, rng.uniform(0.0f, 360.0f), rng.uniform(-90.0f, 90.0f));
  driver.setDistance(h, rng.uniform(0.5f, 20.0f));
  driver.setMaskAngle(h, rng.uniform(0.0f, 180.0f));
  driver.setReverbGain(h, rng.uniform(0.0f, 1.0f));
  driver.setFlag(h, VELTO_FLAG_REVERB, script & 1);
  driver.setFlag(h, VELTO_FLAG_BLUR, script & 2);
  driver.setFlag(h, VELTO_FLAG_AIR_ABSORB, script & 4);
  // The output's fingerprint: equal only if every sample is equal.
  uint64_t digest = test::kFnv1a64Basis;
  std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
  for (int b = 0; b < kBlocks; ++b) {
    if (b % 10 == 9) driver.setPosition(h, rng.uniform(0.0f, 360.0f), rng.uniform(-90.0f, 90.0f));
    const std::vector<float> in = test::noiseBlock(rng, 0.7f);
    driver.process(h, in.data(), left.data(), right.data());
    digest = test::fnv1a64(right, test::fnv1a64(left, digest));
  }
  driver.destroy(h);
  return digest;
}

TEST(Concurrency, ThreadsDrivingTheirOwnInstancesComputeWhatOneThreadComputes) {
  // Nothing in this process has looked up an HRIR yet: the threads race for
  // the first lookup.
  constexpr int kScripts = kThreads * kInstancesPerThread;
  std::vector<uint64_t> concurrent(kScripts, 0);
  test::StartingLine start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Interleaved lives: the second instance is created while the first runs.
      for (int i = 0; i < kInstancesPerThread; ++i) concurrent[t * kInstancesPerThread + i] = runScript(t * kInstancesPerThread + i);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int s = 0; s < kScripts; ++s) EXPECT_EQ(concurrent[s], runScript(s)) << "script " << s;
}

TEST(Concurrency, ManyInstancesLiveAtOnceOnManyThreads) {
  // Each thread keeps several instances alive and interleaves their blocks,
  // as a host mixing several talkers on one audio thread does.
  constexpr int kLive = 4;
  test::StartingLine start(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const CallbackDriver driver(&ModuleCallback);
      Xorshift rng(static_cast<uint32_t>(77 + t));
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        void* handles[kLive];
        for (void*& h : handles) {
          h = driver.create();
          driver.setPosition(h, rng.uniform(0.0f, 360.0f), rng.uniform(-90.0f, 90.0f));
          driver.setFlag(h, VELTO_FLAG_REVERB, true);
        }
        std::vector<float> left(VELTO_BLOCK_FRAMES), right(VELTO_BLOCK_FRAMES);
        for (int b = 0; b < 20; ++b) {
          for (void* h : handles) {
            const std::vector<float> in = test::noiseBlock(rng, 0.5f);
            if (driver.process(h, in.data(), left.data(), right.data()) != 0 || !test::allFinite(left.data()) ||
                !test::allFinite(right.data()))
              ++failures[t];
          }
        }
        for (void* h : handles) driver.destroy(h);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace velto
