#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace velto {

// One read-only object per key, shared by every live owner: the first owner
// builds it, later ones take the same object, and the last owner's release
// frees it. A conference of a thousand instances then keeps one copy of each
// table in the caches instead of a thousand. Only construction and
// destruction of owners take the lock; reading the object needs none.
template <typename T, typename Key>
class SharedTable {
 public:
  // The live object for key, else make()'s (a shared_ptr<T>, null when its
  // allocation failed, and then nothing is kept). Null when memory for the
  // bookkeeping cannot be had.
  template <typename Make>
  static std::shared_ptr<T> get(const Key& key, Make make) noexcept {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    try {
      std::weak_ptr<T>& slot = r.live[key];
      std::shared_ptr<T> object = slot.lock();
      if (!object) {
        object = make();
        slot = object;
      }
      return object;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  struct Registry {
    std::mutex mutex;
    std::map<Key, std::weak_ptr<T>> live;  // expired entries are reused on the next build
  };
  static Registry& registry() {
    static Registry r;
    return r;
  }
};

}  // namespace velto
