/*
 * Exercises styles from creation to comparison: built through the builder, interpolated between
 * zooms, taken from the shared defaults, and unpacked from key zooms and text boxes. StyleAt and
 * KeyZoom supply the starting objects, and each case then changes the few fields it is about.
 * Several cases go on using one builder or message after taking a result from it, so values set
 * earlier still apply further down.
 */
#include "model/style/KVTModelStyle.h"

#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

namespace kvt_model_style_test {

using kvtcore::model::Stroke;

// The one colour serves as the fill and as both stroke colours, so two styles made with different
// fills differ in their strokes as well.
std::shared_ptr<KVTModelStyle> StyleAt(int32_t zoom, uint32_t fill, uint16_t width) {
  auto builder = KVTModelStyleBuilder::init();
  builder->setTileZoom(zoom);
  builder->setComponentFlags(kKVTModelStyleComponentFill | kKVTModelStyleComponentStroke);
  std::vector<uint32_t> fills{fill};
  builder->setFillColors(&fills);
  std::vector<Stroke> strokes{Stroke(fill, fill, width, {}, 0, "kNoTextureURL", "kNoTextureURL",
                                     "kNoTextureURL", 0)};
  builder->setStrokes(&strokes);
  // setStrokes takes the contents out of the caller's vector, which is why it gets a pointer; the
  // vector can't be reused as if still filled.
  CHECK(strokes.empty());
  return builder->style();
}

TEST_CASE("interpolation: colours linear in zoom, widths exponential, halves away from zero") {
  auto low = StyleAt(10, 0xFF000000, 8);
  auto high = StyleAt(12, 0xFF0000FF, 20);
  auto mid = KVTModelStyle::interpolatedStyleForTileZoom(11, *low, *high);
  CHECK(mid->tileZoom() == 11);
  REQUIRE(mid->strokes().size() == 1);
  // Zoom 11 lies (2^1 - 1) / (2^2 - 1) = 1/3 of the way on the exponential scale, so the width is
  // 8 + 12 / 3 = 12; a linear blend would give 14.
  CHECK(mid->strokes()[0].width_eighths() == 12);
  REQUIRE(mid->fillColors().size() == 1);
  // Blue is halfway between 0 and 255, and 127.5 rounds away from zero to 128, which is 0x80.
  CHECK(mid->fillColors()[0] == 0xFF000080);
  CHECK(mid->strokes()[0].color() == 0xFF000080);
}

TEST_CASE("interpolation keeps low's extra colours and drops high's") {
  auto builder = KVTModelStyleBuilder::init();
  builder->setComponentFlags(kKVTModelStyleComponentFill);
  builder->setTileZoom(2);
  std::vector<uint32_t> three{0x00000000, 0x11111111, 0x22222222};
  builder->setFillColors(&three);
  auto low = builder->style();
  // The same builder goes on to make the second style, so the fill flag set above still holds and
  // just the zoom and colours change.
  builder->setTileZoom(4);
  std::vector<uint32_t> one{0x02020202};
  builder->setFillColors(&one);
  auto high = builder->style();
  auto mid = KVTModelStyle::interpolatedStyleForTileZoom(3, *low, *high);
  // The first colour is blended, each channel halfway between 0x00 and 0x02; the other two have no
  // partner in the second style and pass through unchanged.
  CHECK(std::vector<uint32_t>(mid->fillColors().begin(), mid->fillColors().end()) ==
        std::vector<uint32_t>{0x01010101, 0x11111111, 0x22222222});
  // Which extras survive depends on the argument position, not on the zoom: with the one-colour
  // style first, the other's two extras are dropped.
  auto reversed = KVTModelStyle::interpolatedStyleForTileZoom(3, *high, *low);
  CHECK(reversed->fillColors().size() == 1);
}

TEST_CASE("default styles exist for zooms 1 to 22 only, shared") {
  CHECK(KVTModelStyle::defaultStyleForZoom(0) == nullptr);
  CHECK(KVTModelStyle::defaultStyleForZoom(23) == nullptr);
  auto z22 = KVTModelStyle::defaultStyleForZoom(22);
  REQUIRE(z22 != nullptr);
  CHECK(z22->tileZoom() == 22);
  CHECK(z22->zPlane() == 2147483647);
  CHECK(z22->primaryGroupAnchorAlignment().value() == 0x51);
  // These compare pointers: the default style is the very object kept for zoom 1, and copying to
  // the zoom a style already has returns that style itself.
  CHECK(KVTModelStyle::defaultStyle() == KVTModelStyle::defaultStyleForZoom(1));
  CHECK(z22->copyWithTileZoom(22) == z22);
  auto z5 = z22->copyWithTileZoom(5);
  CHECK(z5->tileZoom() == 5);
  // A real copy changes the zoom and carries the plane over.
  CHECK(z5->zPlane() == 2147483647);
}

// A key zoom with the sub-styles a case sets.
ZRCRef<KVTx_LQVCKeyZoom> KeyZoom() {
  auto kz = KVTx_LQVCKeyZoom::create();
  kz->setZoom(7);
  return kz;
}

TEST_CASE("unpacking key zooms: off bits, planes, fills and light") {
  SUBCASE("no sub-style") {
    auto style = KVTModelStyle::unpackedStyleWithKeyZoom(*KeyZoom());
    CHECK(style->componentFlags() == 0);
    CHECK(style->offBits() == 0);
    CHECK(style->zPlane() == 0);
    // Both factors are compared exactly, so a default reached by arithmetic could fail here
    // through rounding.
    CHECK(style->lightDiffuseFactor() == 0.3f);
    CHECK(style->lightAmbient() == 0.7f);
    CHECK(style->lightColor() == 0xFFFFFFFF);
    CHECK(style->tileZoom() == 7);
  }
  SUBCASE("area fill off then line off gives stroke off only") {
    auto kz = KeyZoom();
    kz->areaStyle()->setFillOff(true);
    kz->lineStyle()->setOff(true);
    // The line style's bits replace those of the area style. Were they merged, the area's fill bit
    // would remain beside 0x1.
    CHECK(KVTModelStyle::unpackedStyleWithKeyZoom(*kz)->offBits() == 0x1);
  }
  SUBCASE("label off after area with both offs gives all off") {
    auto kz = KeyZoom();
    kz->areaStyle()->setFillOff(true);
    kz->areaStyle()->setStrokeOff(true);
    kz->labelStyle()->setOff(true);
    auto style = KVTModelStyle::unpackedStyleWithKeyZoom(*kz);
    // All off has a bit of its own, 0x4, and it stands alone: the fill and stroke bits set by the
    // area are gone.
    CHECK(style->offBits() == 0x4);
    CHECK(style->allOff());
  }
  SUBCASE("raster without a plane gives -1; area and volume fills accumulate") {
    auto kz = KeyZoom();
    kz->areaStyle()->setFillColorArgb(1);
    kz->volumeStyle()->setFillColorArgb(2);
    // Writing false makes the raster style present without switching it off, which is enough to
    // move the plane from 0 to -1.
    kz->rasterStyle()->setOff(false);
    auto style = KVTModelStyle::unpackedStyleWithKeyZoom(*kz);
    CHECK(std::vector<uint32_t>(style->fillColors().begin(), style->fillColors().end()) ==
          std::vector<uint32_t>{1, 2});
    CHECK(style->hasFillColors());
    CHECK(style->zPlane() == -1);
  }
  SUBCASE("point style: radius and stroke") {
    auto kz = KeyZoom();
    kz->pointStyle()->setRadius(12);
    kz->pointStyle()->setStrokeColorArgb(0xFF0000FF);
    kz->pointStyle()->setStrokeWidth(4);
    auto style = KVTModelStyle::unpackedStyleWithKeyZoom(*kz);
    CHECK(style->hasRadius());
    CHECK(style->hasStrokes());
    // The radius is already in eighths and is taken over unscaled, so 12 means 1.5.
    CHECK(style->radiusEighths() == 12);
  }
  SUBCASE("label: projection, secondary positions, icons that yield nothing still flag") {
    auto kz = KeyZoom();
    kz->labelStyle()->setProjectionBehavior(LQVCLabelStyle_ProjectionBehavior_ProjectionWorldAligned);
    auto full = KVTx_LQVCLabelPositionOptions::create();
    full->setSecondaryTiePoint(LQVCLabelRenderOp_TiePointPosition_TopLeftToBottomRight);
    full->setJustification(LQVCLabelGroup_Justification_LeftJustify);
    // Lacks a justification, so it is skipped, leaving one alignment from the two entries added
    // below.
    auto partial = KVTx_LQVCLabelPositionOptions::create();
    partial->setSecondaryTiePoint(LQVCLabelRenderOp_TiePointPosition_TopLeftToBottomRight);
    kz->labelStyle()->secondaryGroupPositionsArray()->addObject(full);
    kz->labelStyle()->secondaryGroupPositionsArray()->addObject(partial);
    kz->labelStyle()->iconArray()->addObject(KVTx_LQVCIconStyle::create());
    auto style = KVTModelStyle::unpackedStyleWithKeyZoom(*kz);
    CHECK(style->projection() == 2);
    REQUIRE(style->secondaryGroupAlignments().size() == 1);
    CHECK(style->secondaryGroupAlignments()[0].value() == 0xF2);
    // The flag follows the presence of an icon entry, so hasIcon doesn't promise that there is an
    // icon to draw.
    CHECK(style->hasIcon());
  }
}

TEST_CASE("text boxes: shadows, padding and the icon of index and inline rasters") {
  auto box = KVTx_LQVCTextBoxStyle::create();
  box->setDropShadowOffset(3);
  box->setMajorAxisPadding(4);
  box->setCornerRadius(16);
  auto unpacked = KVTModelStyle::unpackedTextBoxStyle(*box, nullptr);
  CHECK(unpacked.drop_shadow_offset_[0] == 3);
  // The single offset of 3 becomes the pair 3 and -3, and since no shadow colour is set, the
  // default 0x7F000000 applies.
  CHECK(unpacked.drop_shadow_offset_[1] == -3);
  CHECK(unpacked.drop_shadow_color_ == 0x7F000000);
  // An unset padding is marked by NaN, which must be tested with isnan because it never compares
  // equal, even to itself.
  CHECK(std::isnan(unpacked.padding_[0]));
  // The corner radius is converted from eighths: 16 / 8 = 2.
  CHECK(unpacked.corner_radius_ == 2);
  box->setDropShadowOffset(0);
  box->setDropShadowColor(0x12345678);
  // A zero offset means no shadow, so even a colour set explicitly comes out as 0.
  CHECK(KVTModelStyle::unpackedTextBoxStyle(*box, nullptr).drop_shadow_color_ == 0);
  CHECK_FALSE(KVTModelStyle::unpackedTextBoxStyle(*box, nullptr).supports_caret_for_anchor_point(
      kvtcore::model::Alignment()));
}

TEST_CASE("styles differing only in fill are equal and hash alike; strokes count") {
  auto a = StyleAt(3, 0xFF000000, 8);
  auto b = StyleAt(3, 0xFFFFFFFF, 8);
  // Same stroke width, different colours: strokes differ, so build one with equal strokes.
  auto builder = KVTModelStyleBuilder::init();
  builder->setTileZoom(3);
  builder->setComponentFlags(kKVTModelStyleComponentFill);
  std::vector<uint32_t> red{0xFFFF0000};
  builder->setFillColors(&red);
  auto c = builder->style();
  std::vector<uint32_t> blue{0xFF0000FF};
  builder->setFillColors(&blue);
  auto d = builder->style();
  // Compares the pointers, to show that the equality below is between two separate objects. A
  // container keyed by isEqual and hash would therefore treat styles with different fills as one.
  CHECK(c != d);
  CHECK(c->isEqual(*d));
  CHECK(c->hash() == d->hash());
  CHECK_FALSE(a->isEqual(*b));
  builder->setPrimaryGroupAnchorAlignment(kvtcore::model::Alignment(2, 1, 3));
  // The expected value is 2 + (1 << 4) + (3 << 6) = 0xD2.
  CHECK(builder->primaryGroupAnchorAlignment().value() == 0xD2);
  // The builder still holds the blue fill, but fills don't count, so the alignment alone makes
  // this style differ from the red one.
  CHECK_FALSE(builder->style()->isEqual(*c));
}

}  // namespace kvt_model_style_test
