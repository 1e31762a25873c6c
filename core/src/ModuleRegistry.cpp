/*
 * Keeps one process-wide map from module name to callback behind three C entry points. Each turns
 * away a null name before touching the map, then holds the single mutex for its whole lookup or
 * change. A found callback is returned, not run, so the lock is free again before the caller
 * invokes it.
 */
#include "velto/core.h"

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kRejected = -1;

// Constructed on first use so that a module registering from its own static
// initialiser never meets an unconstructed registry.
struct Registry {
  std::mutex mutex;
  std::map<std::string, TrelModuleCallback, std::less<>> callbacks;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

extern "C" int32_t trel_module_register(const char* name, TrelModuleCallback cb) {
  if (name == nullptr || *name == '\0' || cb == nullptr) return kRejected;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry alone, so the first callback stays in place.
  return r.callbacks.emplace(name, cb).second ? kOk : kRejected;
}

extern "C" int32_t trel_module_unregister(const char* name) {
  if (name == nullptr) return kRejected;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.callbacks.find(std::string_view(name));
  if (it == r.callbacks.end()) return kRejected;
  r.callbacks.erase(it);
  return kOk;
}

extern "C" TrelModuleCallback trel_module_find(const char* name) {
  if (name == nullptr) return nullptr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.callbacks.find(std::string_view(name));
  return it == r.callbacks.end() ? nullptr : it->second;
}
