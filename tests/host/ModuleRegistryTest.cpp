/*
 * Exercises the name-to-callback registry through its C functions: register and unregister return
 * 0 on success and a negative value on refusal, and find returns null for an unknown name. Each
 * test uses its own names and unregisters what it added, so none depends on another's leftovers.
 */
#include "velto/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

int32_t callbackA(void*, void*) { return 11; }
int32_t callbackB(void*, void*) { return 22; }

TEST(ModuleRegistry, RegistersFindsAndUnregisters) {
  EXPECT_EQ(trel_module_find("registry_a"), nullptr);
  EXPECT_EQ(trel_module_register("registry_a", &callbackA), 0);
  ASSERT_EQ(trel_module_find("registry_a"), &callbackA);
  EXPECT_EQ(trel_module_find("registry_a")(nullptr, nullptr), 11);
  EXPECT_EQ(trel_module_unregister("registry_a"), 0);
  EXPECT_EQ(trel_module_find("registry_a"), nullptr);
}

TEST(ModuleRegistry, RefusesDuplicatesUnknownsAndNulls) {
  ASSERT_EQ(trel_module_register("registry_b", &callbackA), 0);
  EXPECT_LT(trel_module_register("registry_b", &callbackB), 0);
  EXPECT_EQ(trel_module_find("registry_b"), &callbackA);  // the first stays
  EXPECT_EQ(trel_module_unregister("registry_b"), 0);
  // The name went with the first removal, so a repeat counts as unknown.
  EXPECT_LT(trel_module_unregister("registry_b"), 0);
  EXPECT_LT(trel_module_register(nullptr, &callbackA), 0);
  EXPECT_LT(trel_module_register("", &callbackA), 0);
  EXPECT_LT(trel_module_register("registry_c", nullptr), 0);
  EXPECT_LT(trel_module_unregister(nullptr), 0);
  EXPECT_EQ(trel_module_find(nullptr), nullptr);
}

TEST(ModuleRegistry, ConcurrentRegistrationOfOneNameHasOneWinner) {
  // A race may not show in one round, so eight threads compete twenty times.
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] { if (trel_module_register("registry_race", &callbackA) == 0) ++winners; });
    // Joining first completes all eight attempts before the count is read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
    // Frees the name; otherwise the next round would count 0 winners.
    EXPECT_EQ(trel_module_unregister("registry_race"), 0);
  }
}

}  // namespace
