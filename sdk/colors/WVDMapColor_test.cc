/*
 * Injects both map colour sets from a session and checks their colours as packed hex values in the
 * light, dark and unspecified styles. Hex does the resolving and packing, and a table supplies the
 * expected pairs. Alpha and object identity are checked separately at the end, because the packed
 * value carries neither.
 */
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/colors/WVDMapColor.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>

namespace {

using platform::uikit::AccessibilityContrast;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

// #RRGGBB and alpha of the colour in the traits.
uint32_t Hex(const WVDColor& color, UserInterfaceStyle style, double* alpha = nullptr) {
  auto resolved = color->resolvedColorWithTraitCollection(
      *TraitCollection::traitCollectionWithUserInterfaceStyle(style));
  double r = 0, g = 0, b = 0, a = 0;
  // A colour that gives no RGB is read as grey, with its level copied to all three channels. If
  // that fails too, REQUIRE ends the test case rather than packing zeros.
  if (!resolved->getRed(&r, &g, &b, &a)) {
    REQUIRE(resolved->getWhite(&r, &a));
    g = b = r;
  }
  if (alpha != nullptr) *alpha = a;
  // Rounding matters because a byte divided by 255 and multiplied back can land just under the
  // whole number, and truncation would then lose one.
  auto byte = [](double c) { return static_cast<uint32_t>(std::lround(c * 255)); };
  // Bytes 26, 115 and 232 pack to 0x1A73E8. Components must lie within 0 to 1, or a byte would
  // spill into its neighbour.
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

TEST_CASE("the map colour sets resolve by interface style") {
  const auto session = KVTMapSessionIDMake();
  const auto colors = InjectWVDMapColor(session);
  const auto base = InjectWVDBaseMapColor(session);
  // REQUIRE rather than CHECK, since everything below dereferences both pointers.
  REQUIRE(colors != nullptr);
  REQUIRE(base != nullptr);
  // One object per process.
  CHECK(InjectWVDMapColor(session) == colors);

  struct Case {
    const char* name;
    // A reference to the member inside the set, so `colors` and `base` must outlive the table.
    const WVDColor& color;
    uint32_t light, dark;
  };
  const Case cases[] = {
      {"mapTileSurface", colors->mapTileSurface(), 0xF8F9FA, 0x3C4043},
      {"trackPrimary", colors->navigationPromptButtonTrackPrimary(), 0x1A73E8, 0x1967D2},
      {"trackNegative", colors->navigationPromptButtonTrackNegative(), 0xD93025, 0xC5221F},
      {"trackDefault", colors->navigationPromptButtonTrackDefault(), 0x9AA0A6, 0x9AA0A6},
      {"progressPrimary", colors->navigationPromptButtonProgressPrimary(), 0x1967D2, 0x185ABC},
      {"progressNegative", colors->navigationPromptButtonProgressNegative(), 0xC5221F, 0xB31412},
      {"location", base->location(), 0x1A73E8, 0x8AB4F8},
      {"locationDot", base->locationDot(), 0x0F53FF, 0x0F53FF},
      {"polyline", base->polyline(), 0x0F53FF, 0x00B0FF},
      {"calloutDefault", base->calloutDefault(), 0x1967D2, 0x1967D2},
      {"transitPolylineUnselected", base->transitPolylineUnselected(), 0xBDC1C6, 0xBDC1C6},
      {"navAltCalloutIconDark", base->navAltCalloutIconDark(), 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(Hex(c.color, UserInterfaceStyle::kLight) == c.light);
    CHECK(Hex(c.color, UserInterfaceStyle::kDark) == c.dark);
    // The dynamic provider tests only for dark, so an unspecified style falls to the light colour.
    CHECK(Hex(c.color, UserInterfaceStyle::kUnspecified) == c.light);
  }

  double alpha = 0;
  CHECK(Hex(colors->navigationPromptTextColorPrimary(), UserInterfaceStyle::kDark, &alpha) ==
        0xFFFFFF);
  // Exact comparison works because the alpha is expected to come back as the same double that was
  // passed in.
  CHECK(alpha == 0.66);
  CHECK(colors->navigationPromptTextColorPrimary() != colors->navigationPromptTextColorNegative());
  CHECK(base->navAltCalloutIconLight() == base->calloutMapColors2());
}
