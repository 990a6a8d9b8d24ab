/*
 * Checks the generated palette functions from outside: a sample of tokens is turned back into
 * packed values and compared with literals written out here, independent of the table. It also
 * pins the precision of the components, the fresh colour per call and the two ends of the table.
 */
#include "platform/uikit/color.h"
#include "ui/kits/tokens/color_palette.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Inverse of the packing used by the palette: reads the components back and rebuilds 0xRRGGBB.
uint32_t RGB(const platform::uikit::Color& color) {
  double r = 0, g = 0, b = 0, a = 0;
  // REQUIRE ends the test case on failure, so the zero-initialised components are never compared
  // as if they had been read.
  REQUIRE(color.getRed(&r, &g, &b, &a));
  // Exact comparison is fine here, because alpha is passed as the literal 1.0 and not computed.
  CHECK(a == 1.0);
  // Rounds instead of truncating, because a float quotient times 255 can land just below the whole
  // number: 138 / 255 scaled back may be a hair under 138, which a plain cast would turn into 137.
  auto byte = [](double c) { return static_cast<uint32_t>(std::lround(c * 255)); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

TEST_CASE("palette tokens are opaque colours of their table values") {
  struct Case {
    const char* name;
    // A pointer to the token function, so the colour is created when the loop calls it.
    std::shared_ptr<platform::uikit::Color> (*token)();
    uint32_t rgb;
  };
  // Mixes prefixed and unprefixed names, and includes black and white for the lowest and highest
  // byte values.
  const Case cases[] = {
      {"Blue300", KVTx_QNDTNonDynamicColorPaletteBlue300V052, 0x8AB4F8},
      {"Blue800", QNDTNonDynamicColorPaletteBlue800V052, 0x185ABC},
      {"Grey50", QNDTNonDynamicColorPaletteGrey50V052, 0xF8F9FA},
      {"Grey800", KVTx_QNDTNonDynamicColorPaletteGrey800V052, 0x3C4043},
      {"Red800", QNDTNonDynamicColorPaletteRed800V052, 0xB31412},
      {"Purple900", QNDTNonDynamicColorPalettePurple900V052, 0x681DA8},
      {"White", KVTx_QNDTNonDynamicColorPaletteWhiteV052, 0xFFFFFF},
      {"Black", KVTx_QNDTNonDynamicColorPaletteBlackV052, 0x000000},
  };
  for (const Case& c : cases) {
    // Adds the row's name to the failure message, since all rows share the same check.
    CAPTURE(c.name);
    // The temporary pointer lives until the end of the full expression, so the reference passed to
    // RGB stays valid during the call.
    CHECK(RGB(*c.token()) == c.rgb);
  }
  // Components are single-precision quotients, and each call makes a new colour.
  CHECK(KVTx_QNDTNonDynamicColorPaletteBlue600V052()->components()[0] ==
        static_cast<double>(26.0f / 255.0f));
  // Compares addresses, not colour values. Both temporaries are alive during the comparison, so
  // the second colour cannot reuse the first one's address.
  CHECK(KVTx_QNDTNonDynamicColorPaletteBlue600V052() !=
        KVTx_QNDTNonDynamicColorPaletteBlue600V052());
  // Every token of the table exists, black and white first.
  std::vector<std::string> names;
// Turns the function name into a string and ignores the value, giving one push_back statement per
// row in table order.
#define KVT_COLLECT_NAME(name, rgb) names.push_back(#name);
  KVT_QNDT_COLOR_PALETTE_V052(KVT_COLLECT_NAME)
#undef KVT_COLLECT_NAME
  CHECK(names.front() == "KVTx_QNDTNonDynamicColorPaletteBlackV052");
  // Ties the end of the table to Yellow 900; rows appended after it require a new expectation
  // here.
  CHECK(names.back() == "QNDTNonDynamicColorPaletteYellow900V052");
}
