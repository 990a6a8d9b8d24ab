/*
 * Checks that a tile zoom can be attached, replaced and removed, that it shifts the offsets of an
 * annotation into absolute zooms, and that copyWithZone carries it over. Each case builds its own
 * annotation, so no attached zoom leaks from one to the next.
 */
#include "model/style/KVTRenderOpAnnotationModel.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <optional>

namespace kvt_render_op_annotation_model_test {

using namespace KVTRenderOpAnnotationModel;

TEST_CASE("the tile zoom is attached, replaced and removed by setting 0") {
  auto annotation = KVTx_LQVCRenderOpAnnotation::create();
  CHECK_FALSE(hasTileZoomLevel(*annotation));
  CHECK(tileZoomLevel(*annotation) == 0);
  setTileZoomLevel(*annotation, 14);
  setTileZoomLevel(*annotation, 15);
  CHECK(hasTileZoomLevel(*annotation));
  CHECK(tileZoomLevel(*annotation) == 15);
  setTileZoomLevel(*annotation, 0);
  CHECK_FALSE(hasTileZoomLevel(*annotation));
  CHECK(tileZoomLevel(*annotation) == 0);
}

TEST_CASE("the zoom range is the tile zoom plus the offsets in eighths") {
  struct Case {
    int32_t tile_zoom;
    std::optional<int32_t> min_eighths, max_eighths;
    float min, max;
  };
  // Eighths have exact float values, so the results can be compared with ==: 10 + 3 * 0.125 is
  // exactly 10.375.
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, 0.0f, 30.0f},  // no tile zoom: the offsets as they are
      {0, 8, 40, 1.0f, 5.0f},
      {10, std::nullopt, std::nullopt, 9.0f, 30.0f},  // no minimum offset: one level above
      {10, 8, 16, 11.0f, 12.0f},
      {10, -4, 4, 9.5f, 10.5f},
      {10, 1, 3, 10.125f, 10.375f},
      {10, std::nullopt, 0, 9.0f, 30.0f},  // a maximum offset of 0: no upper limit either
  };
  for (const Case& c : cases) {
    CAPTURE(c.tile_zoom);
    // The value -999 marks an offset left unset in the failure output; it is never written to the
    // message.
    CAPTURE(c.min_eighths.value_or(-999));
    CAPTURE(c.max_eighths.value_or(-999));
    auto annotation = KVTx_LQVCRenderOpAnnotation::create();
    setTileZoomLevel(*annotation, c.tile_zoom);
    // A missing offset stays unset instead of being written as 0, so the rows also cover the path
    // where hasMaxAdditionalZoomEighths is false.
    if (c.min_eighths) annotation->setMinAdditionalZoomEighths(*c.min_eighths);
    if (c.max_eighths) annotation->setMaxAdditionalZoomEighths(*c.max_eighths);
    CHECK(minZoomLevel(*annotation) == c.min);
    CHECK(maxZoomLevel(*annotation) == c.max);
  }
}

TEST_CASE("a copy keeps the tile zoom and the fields") {
  auto annotation = KVTx_LQVCRenderOpAnnotation::create();
  annotation->setMinAdditionalZoomEighths(8);
  annotation->setMaxAdditionalZoomEighths(16);
  annotation->setFprint(99);

  auto without_zoom = copyWithZone(*annotation);
  // With no zoom on the source, the copy must not gain one either.
  CHECK(without_zoom->isEqual(*annotation));
  CHECK_FALSE(hasTileZoomLevel(*without_zoom));

  setTileZoomLevel(*annotation, 12);
  auto copy = copyWithZone(*annotation);
  CHECK(copy.get() != annotation.get());
  CHECK(copy->isEqual(*annotation));
  CHECK(tileZoomLevel(*copy) == 12);
  // 12 + 8 / 8 = 13 and 12 + 16 / 8 = 14, which shows that the copied zoom takes part in the
  // range.
  CHECK(minZoomLevel(*copy) == 13.0f);
  CHECK(maxZoomLevel(*copy) == 14.0f);
  // The copy's zoom is its own.
  setTileZoomLevel(*copy, 0);
  CHECK(tileZoomLevel(*annotation) == 12);
}

}  // namespace kvt_render_op_annotation_model_test
