#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace velto {

// Read-only data of one kind T, built once while the library that holds it
// is loaded, and shared by reference with every object that reads it: a
// conference of a thousand instances keeps one copy in the caches instead of
// a thousand. The library holds one reference from its load until it is
// unloaded (an at-exit handler drops it); every reader holds another, so the
// data goes with the last of them. An instance that a host destroys from its
// own global destructor, after the library's statics are gone, or one still
// processing on another thread while exit() runs, reads live data.
//
// No lock: load() runs during the library's static initialisation, which is
// single-threaded and complete before the loader returns, and afterwards
// nothing is written until the unload. T provides
// `static std::shared_ptr<const T> build()`, which may throw std::bad_alloc or
// return null.
template <typename T>
class LoadTimeTable {
 public:
  // Builds the data once; false when it could not be built, and then every
  // get() is null. Called from the static initialiser of the file that
  // defines T::build, and again by whatever must know the data is there (the
  // module's registration) or runs before that initialiser.
  static bool load() noexcept {
    if (!loaded_) {
      loaded_ = true;
      try {
        std::shared_ptr<const T> built = T::build();
        if (built && std::atexit(&unload) == 0) reference_ = new (std::nothrow) std::shared_ptr<const T>(std::move(built));
      } catch (const std::bad_alloc&) {
      }
    }
    return reference_ != nullptr;
  }

  // The data, or null when it could not be built or the library is gone.
  static std::shared_ptr<const T> get() noexcept {
    if (!loaded_) load();  // a static initialiser that runs before ours
    return reference_ != nullptr ? *reference_ : nullptr;
  }

 private:
  static void unload() noexcept { delete std::exchange(reference_, nullptr); }

  // Plain values, constant-initialised and never destroyed: they read the
  // same before the first load and after the unload.
  static constinit inline bool loaded_ = false;
  static constinit inline std::shared_ptr<const T>* reference_ = nullptr;
};

}  // namespace velto
