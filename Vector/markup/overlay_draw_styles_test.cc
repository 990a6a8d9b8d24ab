/*
 * Checks that the polygon and icon styles give back exactly what they were built with, and that
 * copying one yields the same object.
 */
#include "Vector/markup/KVTIconDrawStyle.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "platform/uikit/color.h"

#include <doctest/doctest.h>

namespace overlay_draw_styles_test {

TEST_CASE("overlay draw styles are immutable values whose copy is the style itself") {
  auto fill = platform::uikit::Color::blueColor();
  auto outline = KVTPolylineDrawStyle::styleWithStrokeWidth(3, fill, 2);
  auto polygon_style = KVTPolygonDrawStyle::styleWithFillColor(fill, outline);
  CHECK(polygon_style->fillColor() == fill);
  CHECK(polygon_style->strokeStyle() == outline);
  // Compares addresses, so a copy() that built an equal twin would fail here.
  CHECK(polygon_style->copy().get() == polygon_style.get());

  // A polygon may have a fill only or an outline only.
  CHECK(KVTPolygonDrawStyle::styleWithFillColor(nullptr, outline)->fillColor() == nullptr);
  CHECK(KVTPolygonDrawStyle::styleWithFillColor(fill, nullptr)->strokeStyle() == nullptr);

  auto icon_style = KVTIconDrawStyle::styleWithIcon(nullptr, {0.25, 1}, -0.5, 0.75f);
  // 0.25, -0.5 and 0.75 are exact in binary, so plain == needs no tolerance; with 0.1 a float and
  // a double would differ.
  CHECK(icon_style->anchor().x == 0.25);
  CHECK(icon_style->anchor().y == 1);
  CHECK(icon_style->bearing() == -0.5);
  CHECK(icon_style->opacity() == 0.75f);
  CHECK(icon_style->copy().get() == icon_style.get());
}

}  // namespace overlay_draw_styles_test
