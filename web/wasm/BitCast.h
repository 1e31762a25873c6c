// std::bit_cast for the HRIR builder's module: emscripten 3.1.6's C++
// library (Debian's) predates it, though its compiler has the builtin it is
// made of. Included before every builder source; a library that has it
// keeps its own.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
