#include "sdk/api/values/fuzz/input_check.h"

#include "sdk/api/values/KVTPath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_fuzz {

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "encoded path check failed: %s\n", what);
  std::abort();
}

// Coordinates whose scaled values lie within 2^30 survive a round trip exactly: the text holds
// 32-bit differences, which two such values never overflow.
bool FitsFormat(double value) {
  return std::fabs(value * 100000) < 1073741824.0;
}

}  // namespace

bool CheckEncodedPathInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto path = KVTPath::pathFromEncodedPath(text);
  if (path == nullptr) return false;
  if (path->count() > size / 2) Fail("more coordinates than pairs of characters");

  const auto again = KVTPath::pathFromEncodedPath(path->encodedPath());
  if (again == nullptr) Fail("re-encoded text does not decode");
  if (again->count() != path->count()) Fail("re-encoded text changes the count");
  // Past the first coordinate out of that range the running sums differ for good.
  for (size_t i = 0; i < path->count(); ++i) {
    const auto a = path->coordinateAtIndex(i);
    const auto b = again->coordinateAtIndex(i);
    if (!FitsFormat(a.latitude) || !FitsFormat(a.longitude)) break;
    if (std::fabs(a.latitude - b.latitude) > 1e-6 || std::fabs(a.longitude - b.longitude) > 1e-6) {
      Fail("re-encoded text moves a coordinate");
    }
  }
  return true;
}

}  // namespace kvt_fuzz
