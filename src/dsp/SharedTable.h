#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace velto {

// One read-only object per key, shared by every live owner: the first owner
// builds it, later ones take the same object, and the last owner's release
// frees it together with its entry here, so that nothing of it outlives its
// owners. A conference of a thousand instances then keeps one copy of each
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
    // Recursive: a release can run inside get, when a failed allocation
    // hands the object straight back.
    const std::lock_guard<std::recursive_mutex> lock(r.mutex);
    try {
      const auto entry = r.live.try_emplace(key).first;
      if (std::shared_ptr<T> object = entry->second.lock()) return object;
      std::shared_ptr<T> made = make();
      if (!made) {
        forget(r, key);
        return nullptr;
      }
      // The owners' handle keeps the made object; its last release drops
      // the entry, then the object.
      T* const raw = made.get();
      std::shared_ptr<T> object(raw, [made = std::move(made), key](T*) mutable {
        release(key);
        made.reset();
      });
      entry->second = object;
      return object;
    } catch (const std::bad_alloc&) {
      forget(r, key);
      return nullptr;
    }
  }

 private:
  struct Registry {
    std::recursive_mutex mutex;
    std::map<Key, std::weak_ptr<T>> live;
  };

  // Destroyed with the library (at exit or unload), when every owner is
  // gone and its entries with them.
  static Registry& registry() {
    static Registry r;
    return r;
  }

  // Drops key's entry unless a live object took it again. Under the lock.
  static void forget(Registry& r, const Key& key) {
    const auto entry = r.live.find(key);
    if (entry != r.live.end() && entry->second.expired()) r.live.erase(entry);
  }

  static void release(const Key& key) {
    Registry& r = registry();
    const std::lock_guard<std::recursive_mutex> lock(r.mutex);
    forget(r, key);
  }
};

}  // namespace velto
