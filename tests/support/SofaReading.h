#pragma once

#include <bit>

// Debian's libmysofa 1.3.1 reads SOFA (HDF5) data wrongly on big-endian
// hosts: on s390x the KEMAR set's sample rate reads as 0 Hz and the spheres
// the test sets make are refused. The module's own tables do not depend on
// it there (the build machine generates them), but every test that reads a
// SOFA file through it is skipped with this reason.
namespace velto::test {

inline const char* libmysofaMisreadReason() {
  if constexpr (std::endian::native == std::endian::big) {
    return "libmysofa 1.3.1 misreads SOFA data on big-endian hosts (the KEMAR set's sample rate reads as 0 Hz)";
  }
  return nullptr;
}

}  // namespace velto::test

#define VELTO_SKIP_WHERE_LIBMYSOFA_MISREADS()                                 \
  do {                                                                         \
    if (const char* reason = ::velto::test::libmysofaMisreadReason()) {        \
      GTEST_SKIP() << reason;                                                  \
    }                                                                          \
  } while (false)
