/*
 * Checks StringWithFormat against one table of expected strings, covering matching conversions,
 * 64-bit extremes, mismatched or missing arguments and the width cap.
 */
#include "platform/foundation/string_format.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace platform::foundation {
namespace {

class Named final : public Object {
 public:
  std::string description() const override { return "named"; }
};

TEST_CASE("formats printf conversions and objects through their descriptions") {
  auto named = std::make_shared<Named>();
  // Empty, but its type still selects the object constructor of FormatArg, so it prints "(null)".
  const std::shared_ptr<Named> none;
  struct Case {
    std::string got;
    std::string want;
  };
  // "%5ld" pads 12 on the left to five places and "%-3u" pads 7 on the right to three. In "%y %"
  // neither piece is a known conversion, so both are copied and the 1 goes unused.
  const Case cases[] = {
      {StringWithFormat("%@ and %@", named, none), "named and (null)"},
      {StringWithFormat("%d|%5ld|%-3u|%x|%llX", -4, 12L, 7u, 255, 0xABCULL), "-4|   12|7  |ff|ABC"},
      {StringWithFormat("%.2f %g %e", 1.0 / 3, 0.5, 1e10), "0.33 0.5 1.000000e+10"},
      {StringWithFormat("%s/%s/%s", "a", std::string("b"), static_cast<const char*>(nullptr)),
       "a/b/(null)"},
      {StringWithFormat("%zu%%", size_t{100}), "100%"},
      {StringWithFormat("%d", uint64_t{UINT64_MAX}), "18446744073709551615"},
      {StringWithFormat("%x", -1), "ffffffffffffffff"},
      // Mismatched or missing arguments print what they can, never garbage.
      {StringWithFormat("%d %@ %s", "text", 42, 1.5), "text 42 1.5"},
      {StringWithFormat("%d and %d", 1), "1 and "},
      {StringWithFormat("%y %", 1), "%y %"},
      {StringWithFormat("%99999999d", 1).size() == 9999 ? "capped" : "not capped", "capped"},
  };
  for (const Case& c : cases) CHECK(c.got == c.want);
}

}  // namespace
}  // namespace platform::foundation
