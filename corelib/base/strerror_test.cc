/*
 * Compares StrError() with the C library's strerror() and checks that errno survives, inside and
 * outside the precomputed table.
 */
#include "corelib/base/strerror.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace KVTx_corex::base_internal {
namespace {

TEST_CASE("error texts are the system's and errno is left alone") {
  // 134 is the last table entry and 135 the first number computed on demand; the negative ones
  // must not index the table.
  for (const int errnum : {0, EINTR, ENOENT, EPIPE, 134, 135, 5000, -1, INT_MIN}) {
    CAPTURE(errnum);
    errno = 77;
    const std::string text = StrError(errnum);
    CHECK(errno == 77);
    CHECK(text == std::strerror(errnum));
  }
}

TEST_CASE("numbers outside the table are computed on every call") {
  const std::string first = StrError(100000);
  CHECK(first.find("100000") != std::string::npos);
  CHECK(StrError(100000) == first);
  CHECK(StrError(-7).find("-7") != std::string::npos);
}

}  // namespace
}  // namespace KVTx_corex::base_internal
