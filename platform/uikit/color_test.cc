#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"

#include <doctest/doctest.h>

#include <vector>

namespace platform::uikit {
namespace {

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
  CHECK(colour->resolvedColorWithTraitCollection(*dark) == red);
  CHECK(colour->resolvedColorWithTraitCollection(*TraitCollection::traitCollection()) == white);
  CHECK(red->resolvedColorWithTraitCollection(*dark) == red);

  CHECK(colour->components() == std::vector<double>{1, 1});
  TraitCollection::setCurrentTraitCollection(dark);
  CHECK(colour->components() == std::vector<double>{1, 0, 0, 1});
  double r = 0, g = 1, b = 1, a = 0;
  CHECK(colour->getRed(&r, &g, &b, &a));
  CHECK(r == 1);
  CHECK_FALSE(colour->getWhite(&r, &a));
  TraitCollection::setCurrentTraitCollection(nullptr);

  // A provider that answers nothing draws black rather than failing.
  auto broken = Color::colorWithDynamicProvider([](const TraitCollection&) { return nullptr; });
  CHECK(broken->components() == std::vector<double>{0, 0, 0, 1});
}

TEST_CASE("trait collections combine their specified traits, later ones winning") {
  auto combined = TraitCollection::traitCollectionWithTraitsFromCollections(
      {TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark),
       TraitCollection::traitCollectionWithDisplayScale(2), nullptr,
       TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight),
       TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kUnspecified)});
  CHECK(combined->userInterfaceStyle() == UserInterfaceStyle::kLight);
  CHECK(combined->displayScale() == 2);
  CHECK(combined->accessibilityContrast() == AccessibilityContrast::kUnspecified);
}

}  // namespace
}  // namespace platform::uikit
