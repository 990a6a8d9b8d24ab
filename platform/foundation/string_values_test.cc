/*
 * Runs both readers over one table, so each text shows its truth value next to its number.
 */
#include "platform/foundation/string_values.h"

#include <doctest/doctest.h>

namespace platform::foundation {
namespace {

TEST_CASE("texts read as truth values and integers the way settings are written") {
  struct Case {
    const char* text;
    bool truth;
    int64_t number;
  };
  // "-0012x" reads as -12 with the x ignored. The long runs of nines saturate at either end, while
  // the digits of INT64_MIN must come through exactly.
  const Case cases[] = {
      {"YES", true, 0},
      {"  true", true, 0},
      {"+007", true, 7},
      {"-0012x", true, -12},
      {"1", true, 1},
      {"0", false, 0},
      {"NO", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"99999999999999999999", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"-99999999999999999999", true, INT64_MIN},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(StringBoolValue(c.text) == c.truth);
    CHECK(StringIntegerValue(c.text) == c.number);
  }
}

}  // namespace
}  // namespace platform::foundation
