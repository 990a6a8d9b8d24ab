/*
 * Checks what callers can observe of the kit's shadows, elevation overlay and layout-direction
 * helpers, working on real views, layers, colours and images. Each test builds the objects it
 * changes, so no test depends on another having run first. Several tests loop over a table of
 * cases, and some of those capture the input so that a failure names it. Values are mostly
 * compared exactly; doctest::Approx is kept for the overlay alphas, which come out of a formula.
 */
#include "platform/coregraphics/path.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/trait_collection.h"
#include "platform/uikit/view.h"
#include "ui/design/layout_direction.h"
#include "ui/design/shadows.h"

#include <doctest/doctest.h>

namespace kvt_ui_design_shadows_test {

using platform::uikit::Color;
using platform::uikit::EdgeInsets;

TEST_CASE("the default collection takes the next higher elevation's shadow") {
  auto collection = VKCShadowsCollectionDefault();
  // Compares pointers: the second call must return the same instance, not an equal table built
  // again.
  CHECK(collection == VKCShadowsCollectionDefault());
  auto one = collection->shadowForElevation(1);
  CHECK(one->opacity() == 0.43);
  CHECK(one->radius() == 2.5);
  CHECK(one->offset() == platform::coregraphics::Size{0, 1});
  CHECK(collection->shadowForElevation(0)->opacity() == 0);
  struct Case {
    double elevation, key;
  };
  // Covers gaps between keys (2 takes the shadow of 3), a value above the last key, a negative
  // one, a fraction and an exact hit. The check compares pointers, so both lookups must return the
  // very same shadow object.
  const Case cases[] = {{2, 3}, {7, 8}, {100, 12}, {-5, 0}, {0.5, 1}, {12, 12}};
  for (const Case& c : cases) {
    CAPTURE(c.elevation);
    CHECK(collection->shadowForElevation(c.elevation) == collection->shadowForElevation(c.key));
  }
  KVTx_VKCShadowsCollection empty({});
  CHECK(empty.shadowForElevation(1) == nullptr);
}

TEST_CASE("collection builders replace entries; shadows compare by value") {
  auto color = Color::colorWithWhite(0, 1);
  auto a = KVTx_VKCShadowBuilder::builderWithColor(color, 0.5, 2, {0, 1})->build();
  auto b = KVTx_VKCShadowBuilder::builderWithColor(color, 0.5, 2, {0, 1})->build();
  // Differs from a only in its spread of 1, where a and b use the default 0, so this catches an
  // isEqual that leaves the spread out.
  auto c = KVTx_VKCShadowBuilder::builderWithColor(color, 0.5, 2, {0, 1}, 1)->build();
  CHECK(a->isEqual(*b));
  CHECK(a->hash() == b->hash());
  CHECK(!a->isEqual(*c));
  auto builder = KVTx_VKCShadowsCollectionBuilder::builderWithShadow(a, 4);
  builder->addShadow(c, 2);
  // Second entry for elevation 2: b replaces c. The keys must then read {2, 4}, in ascending order
  // although 4 was added first.
  builder->addShadow(b, 2);
  auto collection = builder->build();
  CHECK(collection->orderedKeys() == std::vector<double>{2, 4});
  // 1.5 goes up to key 2 and 3 goes up to key 4. Since a and b are equal by value, only the
  // pointer comparison shows which entry was returned.
  CHECK(collection->shadowForElevation(1.5) == b);
  CHECK(collection->shadowForElevation(3) == a);
}

TEST_CASE("a spread grows the configured shadow path and its corner radius") {
  auto view = platform::uikit::View::initWithFrame({{0, 0}, {100, 40}});
  view->layer()->setCornerRadius(4);
  struct Case {
    double spread;
    platform::coregraphics::Rect rect;
    double radius;
  };
  // With spread 3 the 100 by 40 bounds move out by 3 on every side, giving origin -3, width 100 +
  // 6 and height 40 + 6, and the layer's corner radius 4 becomes 7. Spreads 0 and -2 must leave
  // both the bounds and the radius alone.
  const Case cases[] = {
      {3, {{-3, -3}, {106, 46}}, 7}, {0, {{0, 0}, {100, 40}}, 4}, {-2, {{0, 0}, {100, 40}}, 4}};
  for (const Case& c : cases) {
    CAPTURE(c.spread);
    KVTx_VKCShadow shadow(VKCShadowColor(), 0.43, 2.5, {0, 1}, c.spread);
    KVTx_VKCConfigureShadowForView(*view, shadow);
    auto expected = platform::coregraphics::Path::create();
    expected->addRoundedRect(nullptr, c.rect, c.radius, c.radius);
    REQUIRE(view->layer()->shadowPath() != nullptr);
    CHECK(*view->layer()->shadowPath() == *expected);
    // The layer's opacity reads back with float precision, so the expected value is 0.43 rounded
    // to float and widened again; comparing with the double 0.43 would fail. The radius 2.5 is
    // exact in either type.
    CHECK(view->layer()->shadowOpacity() == static_cast<double>(0.43f));
    CHECK(view->layer()->shadowRadius() == 2.5);
  }
}

TEST_CASE("the shadow colour and the elevation overlay follow the interface style") {
  using platform::uikit::TraitCollection;
  using platform::uikit::UserInterfaceStyle;
  auto dark = TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  auto light = TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  // These four are overwritten by each getRed call below. REQUIRE around those calls ends the test
  // when one fails, so a check never reads components left from an earlier colour.
  double r = 0, g = 0, b = 0, a = 0;
  REQUIRE(VKCShadowColor()->resolvedColorWithTraitCollection(*light)->getRed(&r, &g, &b, &a));
  CHECK(r == 0.235);
  CHECK(b == 0.263);
  REQUIRE(VKCShadowColor()->resolvedColorWithTraitCollection(*dark)->getRed(&r, &g, &b, &a));
  CHECK(r == 0);

  // Elevation 1 is where the two formulas meet: 5.11916 % from the square and 4.5 ln 2 + 2, also
  // about 5.119 %, from the logarithm. At 0.5 the square gives 5.11916 * 0.25 = 1.27979 %.
  CHECK(VKCElevationOverlayAlpha(1) == doctest::Approx(0.0511916).epsilon(1e-6));
  CHECK(VKCElevationOverlayAlpha(0.5) == doctest::Approx(0.0127979).epsilon(1e-6));
  // Needs its own cut-off at zero: squaring -3 would otherwise give an overlay of about 46 %.
  CHECK(VKCElevationOverlayAlpha(-3) == 0);
  auto black = Color::colorWithRed(0, 0, 0, 1);
  REQUIRE(KVTx_vkc_resolvedColorWithElevation(black, 0)->getRed(&r, &g, &b, &a));
  CHECK(r == 0);
  CHECK(a == 1);
  // White at alpha 0.0511916 over opaque black leaves each component equal to that alpha. In light
  // appearance the same call must keep black at 0.
  REQUIRE(KVTx_vkc_resolvedColorWithTraitCollection(black, *dark, 1)->getRed(&r, &g, &b, &a));
  CHECK(r == doctest::Approx(0.0511916).epsilon(1e-6));
  REQUIRE(KVTx_vkc_resolvedColorWithTraitCollection(black, *light, 1)->getRed(&r, &g, &b, &a));
  CHECK(r == 0);

  // An overlay has no components to blend into a pattern: the host's misuse is reported.
  auto tile_context = platform::uikit::GraphicsImageContext::begin({2, 2}, false, 1);
  REQUIRE(tile_context != nullptr);
  auto pattern = Color::colorWithPatternImage(tile_context->imageFromCurrentImageContext());
  CHECK_THROWS_WITH_AS(KVTx_vkc_resolvedColorWithElevation(pattern, 1),
                       "KVTGenericException: Pattern-based colors are not supported by "
                       "KVTx_vkc_resolvedColorWithElevation:",
                       KVTException);
  // The dark call throws because it reaches the overlay. The light call skips the overlay, so a
  // pattern is allowed there and comes back as the same object.
  CHECK_THROWS_AS(KVTx_vkc_resolvedColorWithTraitCollection(pattern, *dark, 1), KVTException);
  CHECK(KVTx_vkc_resolvedColorWithTraitCollection(pattern, *light, 1) == pattern);
}

TEST_CASE("layout-direction helpers mirror rectangles and insets and wrap strings") {
  // The mirrored x is 100 - 10 - 30 = 60. The second rectangle, starting at 40 with width -30,
  // covers the same span from 10 to 40, so it must give 60 too.
  const auto flipped = KVTx_VKFRectFlippedHorizontally({{10, 5}, {30, 20}}, 100);
  CHECK(flipped.origin.x == 60);
  CHECK(flipped.size.width == 30);
  CHECK(KVTx_VKFRectFlippedHorizontally({{40, 5}, {-30, 20}}, 100).origin.x == 60);
  // Only the second and fourth values, left and right, trade places; top and bottom stay.
  CHECK(VKFInsetsFlippedHorizontally({1, 2, 3, 4}) == EdgeInsets{1, 4, 3, 2});
  CHECK(VKFInsetsMakeWithLayoutDirection(1, 2, 3, 4, kVKFLayoutDirectionRightToLeft) ==
        EdgeInsets{1, 4, 3, 2});
  CHECK(VKFLeadingMarginAutoresizingMaskForLayoutDirection(kVKFLayoutDirectionRightToLeft) == 4);

  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
  CHECK(KVTx_vkf_calculatedLanguageDirection(hebrew) == kVKFLanguageDirectionRightToLeft);
  // Digits have no strong direction of their own, so a string of digits alone falls back to
  // left-to-right.
  CHECK(KVTx_vkf_calculatedLanguageDirection("123") == kVKFLanguageDirectionLeftToRight);
  // Text running against its surroundings gets an embedding (U+202B to U+202C) and a left-to-right
  // mark U+200E on each side. In the next check the surroundings are right-to-left as well, so the
  // embedding stays and the outer marks go.
  CHECK(KVTx_vkf_stringWithStereoReset(hebrew, kVKFLanguageDirectionRightToLeft,
                                       kVKFLanguageDirectionLeftToRight) ==
        "\u200E\u202B" + hebrew + "\u202C\u200E");
  CHECK(KVTx_vkf_stringWithStereoReset(hebrew, 0, kVKFLanguageDirectionRightToLeft) ==
        "\u202B" + hebrew + "\u202C");
  CHECK(KVTx_vkf_stringWithStereoReset("", 1, 2).empty());
  CHECK(KVTx_vkf_stringWithBidiMarkersStripped("a\u2066b\u202Cc") == "abc");
}

TEST_CASE("layout directions of semantic content attributes; attributes kept with a view") {
  using platform::uikit::SemanticContentAttribute;
  struct Case {
    SemanticContentAttribute attribute;
    int64_t given, expected;
  };
  const int64_t ltr = kVKFLayoutDirectionLeftToRight, rtl = kVKFLayoutDirectionRightToLeft;
  // For the attributes that fix a direction, the given one is the opposite of the expected one, so
  // merely echoing it would fail. Unspecified and the unknown value 9 must echo it, and use
  // right-to-left so that a fixed left-to-right answer would fail.
  for (const Case& c : {Case{SemanticContentAttribute::kUnspecified, rtl, rtl},
                        Case{SemanticContentAttribute::kPlayback, rtl, ltr},
                        Case{SemanticContentAttribute::kSpatial, rtl, ltr},
                        Case{SemanticContentAttribute::kForceLeftToRight, rtl, ltr},
                        Case{SemanticContentAttribute::kForceRightToLeft, ltr, rtl},
                        Case{static_cast<SemanticContentAttribute>(9), rtl, rtl}}) {
    CHECK(KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(c.attribute, c.given) ==
          c.expected);
  }
  CHECK(KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(
            SemanticContentAttribute::kUnspecified) == ltr);

  platform::uikit::View view({{0, 0}, {10, 10}});
  // Clears any pending layout first, so that needsLayout below can only come from setting the
  // attribute.
  view.layoutIfNeeded();
  KVTx_vkf_setSemanticContentAttribute(view, SemanticContentAttribute::kForceRightToLeft);
  CHECK(KVTx_vkf_semanticContentAttribute(view) == SemanticContentAttribute::kForceRightToLeft);
  CHECK(view.layer()->needsLayout());
  // The associated attribute is kept apart from the view's own: setting one must not show up in
  // the other, which is checked in both directions.
  CHECK(KVTx_vkf_associatedSemanticContentAttribute(view) ==
        SemanticContentAttribute::kUnspecified);
  KVTx_vkf_setAssociatedSemanticContentAttribute(view, SemanticContentAttribute::kSpatial);
  CHECK(KVTx_vkf_associatedSemanticContentAttribute(view) == SemanticContentAttribute::kSpatial);
  CHECK(KVTx_vkf_semanticContentAttribute(view) == SemanticContentAttribute::kForceRightToLeft);
}

TEST_CASE("a horizontally flipped image mirrors its orientation and keeps scale and mode") {
  using platform::uikit::Image;
  using platform::uikit::ImageOrientation;
  auto context = platform::uikit::GraphicsImageContext::begin({4, 2}, false, 2);
  REQUIRE(context != nullptr);
  auto drawn = context->imageFromCurrentImageContext();
  struct Case {
    ImageOrientation from, to;
  };
  // Flipping toggles between an orientation and its mirrored twin, so the last two cases lead back
  // to the plain ones.
  for (const Case& c : {Case{ImageOrientation::kUp, ImageOrientation::kUpMirrored},
                        Case{ImageOrientation::kDown, ImageOrientation::kDownMirrored},
                        Case{ImageOrientation::kLeft, ImageOrientation::kLeftMirrored},
                        Case{ImageOrientation::kRight, ImageOrientation::kRightMirrored},
                        Case{ImageOrientation::kUpMirrored, ImageOrientation::kUp},
                        Case{ImageOrientation::kRightMirrored, ImageOrientation::kRight}}) {
    // The template mode is set on purpose, so that a flip which drops the rendering mode is
    // noticed.
    auto image = Image::imageWithCGImage(drawn->CGImage(), 2, c.from)
                     ->imageWithRenderingMode(platform::uikit::ImageRenderingMode::kAlwaysTemplate);
    auto flipped = KVTx_vkf_imageWithHorizontallyFlippedOrientation(*image);
    REQUIRE(flipped != nullptr);
    CHECK(flipped->imageOrientation() == c.to);
    CHECK(flipped->scale() == 2);
    CHECK(flipped->renderingMode() == platform::uikit::ImageRenderingMode::kAlwaysTemplate);
    // The same bitmap object must come back: the flip changes only the orientation, not the
    // pixels.
    CHECK(flipped->CGImage() == image->CGImage());
  }
}

}  // namespace kvt_ui_design_shadows_test
