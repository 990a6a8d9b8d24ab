/*
 * Checks how colours resolve and convert, and how the trait collections that steer dynamic colours
 * combine and compare. The tests share two pieces of state outside themselves: the thread's
 * current trait collection and the main screen's content size category. A test that changes either
 * puts it back before it ends, because others read colours and traits through them.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/accessibility.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/trait_collection.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace platform::uikit {
namespace {

// Gives dark for the dark style alone; light answers for every other style, unspecified included.
// The lambda holds both colours by value, so they live as long as the provider does.
std::shared_ptr<Color> LightDark(std::shared_ptr<Color> light, std::shared_ptr<Color> dark) {
  return Color::colorWithDynamicProvider([light, dark](const TraitCollection& traits) {
    return traits.userInterfaceStyle() == UserInterfaceStyle::kDark ? dark : light;
  });
}

TEST_CASE("dynamic colours resolve by the traits asked, or the thread's current traits") {
  auto white = Color::colorWithWhite(1, 1);
  auto red = Color::colorWithRed(1, 0, 0, 1);
  // Dark gives another dynamic colour, resolved in turn.
  auto colour = LightDark(white, LightDark(red, red));
  const auto dark =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  // These compare pointers, not components: a fixed colour resolves to itself, so the very object
  // passed in must come back. Here the outer provider answers with the inner dynamic colour, whose
  // provider then gives red.
  CHECK(colour->resolvedColorWithTraitCollection(*dark) == red);
  CHECK(colour->resolvedColorWithTraitCollection(*TraitCollection::traitCollection()) == white);
  CHECK(red->resolvedColorWithTraitCollection(*dark) == red);

  // No dark style is current yet, so the colour reads as white: one grey level and alpha. Once
  // dark is current the same object reads as red, with four components.
  CHECK(colour->components() == std::vector<double>{1, 1});
  TraitCollection::setCurrentTraitCollection(dark);
  CHECK(colour->components() == std::vector<double>{1, 0, 0, 1});
  // The starting values are the opposite of red's components, so a value that was not written
  // would show.
  double r = 0, g = 1, b = 1, a = 0;
  CHECK(colour->getRed(&r, &g, &b, &a));
  CHECK(r == 1);
  CHECK_FALSE(colour->getWhite(&r, &a));
  // Dark must not stay current, or later reads on this thread would still resolve to it.
  TraitCollection::setCurrentTraitCollection(nullptr);

  // A provider that answers nothing draws black rather than failing.
  auto broken = Color::colorWithDynamicProvider([](const TraitCollection&) { return nullptr; });
  // The null answer ends the resolving loop, which falls through to opaque black in RGB, hence
  // four components.
  CHECK(broken->components() == std::vector<double>{0, 0, 0, 1});
}

TEST_CASE("trait collections combine their specified traits, later ones winning") {
  // Light follows dark and wins, while the unspecified style after it overrides nothing. The null
  // entry is skipped, the scale survives because no later collection names one, and contrast stays
  // unspecified because none does.
  auto combined = TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark),
       TraitCollection::traitCollectionWithDisplayScale(2), nullptr,
       TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight),
       TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kUnspecified)});
  CHECK(combined->userInterfaceStyle() == UserInterfaceStyle::kLight);
  CHECK(combined->displayScale() == 2);
  CHECK(combined->accessibilityContrast() == AccessibilityContrast::kUnspecified);
}

TEST_CASE("trait collections differ in colour appearance by style or contrast, not by scale") {
  const auto dark =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  const auto light =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  const auto high =
      TraitCollection::traitCollectionWithAccessibilityContrast(AccessibilityContrast::kHigh);
  const auto darkAtTwo = TraitCollection::traitCollectionWithTraitsFromCollections(
      {dark, TraitCollection::traitCollectionWithDisplayScale(2)});
  // Style alone differs here, and contrast alone in the next check.
  CHECK(dark->hasDifferentColorAppearanceComparedToTraitCollection(light.get()));
  CHECK(TraitCollection::traitCollection()->hasDifferentColorAppearanceComparedToTraitCollection(
      high.get()));
  CHECK_FALSE(dark->hasDifferentColorAppearanceComparedToTraitCollection(darkAtTwo.get()));
  // A missing collection counts as different from a dark one.
  CHECK(dark->hasDifferentColorAppearanceComparedToTraitCollection(nullptr));
}

TEST_CASE("colours convert between RGB and hue, saturation and brightness") {
  struct Case {
    double r, g, b, h, s, v;
  };
  // In the last row the largest component is blue's 0.8 and delta is 0.6, so hue is (4 + (0.2 -
  // 0.4) / 0.6) / 6, about 0.611, and saturation is 0.6 / 0.8 = 0.75. In the yellow row red and
  // green tie and the red case is taken, giving 1 / 6. The grey row has no delta, so its hue is 0.
  const Case cases[] = {
      {1, 0, 0, 0, 1, 1},         {0, 1, 0, 1.0 / 3, 1, 1},
      {0, 0, 1, 2.0 / 3, 1, 1},   {1, 1, 0, 1.0 / 6, 1, 1},
      {0.5, 0.5, 0.5, 0, 0, 0.5}, {0.2, 0.4, 0.8, 0.6111111111, 0.75, 0.8},
  };
  for (const Case& c : cases) {
    CAPTURE(c.h);
    double h = 0, s = 0, v = 0, a = 0;
    REQUIRE(Color::colorWithRed(c.r, c.g, c.b, 0.5)->getHue(&h, &s, &v, &a));
    CHECK(h == doctest::Approx(c.h));
    CHECK(s == doctest::Approx(c.s));
    CHECK(v == doctest::Approx(c.v));
    // Alpha takes no part in the conversion, so it is compared exactly.
    CHECK(a == 0.5);
    double r = 0, g = 0, b = 0;
    REQUIRE(Color::colorWithHue(c.h, c.s, c.v, 1)->getRed(&r, &g, &b, &a));
    CHECK(r == doctest::Approx(c.r));
    CHECK(g == doctest::Approx(c.g));
    CHECK(b == doctest::Approx(c.b));
  }
  double v = 0;
  // Outputs passed as null are skipped, so a caller can ask for brightness alone.
  CHECK(Color::colorWithWhite(0.25, 1)->getHue(nullptr, nullptr, &v, nullptr));
  CHECK(v == 0.25);
  // Four CMYK components and alpha make a valid colour, but its space is neither RGB nor grey, so
  // getHue refuses it.
  auto cmyk = Color::colorWithColorSpace(coregraphics::ColorSpace::deviceCMYK(), {0, 0, 0, 1, 1});
  CHECK_FALSE(cmyk->getHue(nullptr, nullptr, nullptr, nullptr));
}

TEST_CASE("a pattern colour keeps its image and has no component form to draw or convert") {
  CHECK(Color::colorWithPatternImage(nullptr) == nullptr);
  auto tile_context = GraphicsImageContext::begin({2, 2}, false, 1);
  REQUIRE(tile_context != nullptr);
  // Nothing is drawn into the tile, since only the image's identity is checked.
  std::shared_ptr<const Image> tile = tile_context->imageFromCurrentImageContext();
  auto pattern = Color::colorWithPatternImage(tile);
  REQUIRE(pattern != nullptr);
  CHECK(pattern->patternImage() == tile);
  CHECK(pattern->colorSpace()->model() == coregraphics::ColorSpaceModel::kPattern);
  CHECK(pattern->alpha() == 1);
  // These can stay unset: a refused read returns before it writes to its outputs.
  double r, g, b, a;
  CHECK_FALSE(pattern->getRed(&r, &g, &b, &a));
  CHECK_FALSE(pattern->getWhite(&r, &a));
  CHECK_FALSE(pattern->getHue(&r, &g, &b, &a));
  CHECK(Color::colorWithRed(1, 0, 0, 1)->patternImage() == nullptr);
  auto canvas = GraphicsImageContext::begin({4, 4}, false, 1);
  REQUIRE(canvas != nullptr);
  // The fill reports failure for a pattern colour instead of painting something else.
  CHECK_FALSE(canvas->context().fillRect({{0, 0}, {4, 4}}, *pattern->CGColor()));
}

TEST_CASE("the user's content size category is a trait of the main screen") {
  Screen& screen = Screen::mainScreen();
  // The checks below rely on the screen starting at large, which is why it is set back near the
  // end.
  CHECK(screen.preferredContentSizeCategory() == ContentSizeCategory::kLarge);
  CHECK(TraitCollection::currentTraitCollection()->preferredContentSizeCategory() ==
        ContentSizeCategory::kLarge);
  int posted = 0;
  auto center = foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(kContentSizeCategoryDidChangeNotification, nullptr,
                                   [&](const foundation::Notification&) { ++posted; });
  screen.setPreferredContentSizeCategory(ContentSizeCategory::kAccessibilityLarge);
  // Setting unspecified posts nothing and leaves the earlier category standing, so the count stays
  // at 1.
  screen.setPreferredContentSizeCategory(ContentSizeCategory::kUnspecified);
  CHECK(posted == 1);
  CHECK(PreferredContentSizeCategory() == kContentSizeCategoryAccessibilityLarge);
  CHECK(screen.traitCollection()->preferredContentSizeCategory() ==
        ContentSizeCategory::kAccessibilityLarge);
  screen.setPreferredContentSizeCategory(ContentSizeCategory::kLarge);
  // The observer refers to the local count, so it has to go before the test returns.
  center->removeObserver(token);
  auto merged = TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithPreferredContentSizeCategory(
           ContentSizeCategory::kSmall),
       TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark)});
  // The second collection names no category, so the first one's survives although it comes
  // earlier.
  CHECK(merged->preferredContentSizeCategory() == ContentSizeCategory::kSmall);
}

}  // namespace
}  // namespace platform::uikit
