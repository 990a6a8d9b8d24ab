/*
 * Builds immutable sets of appearance traits, merges them, and holds one current set per thread.
 * Each factory fills in one trait and leaves the others unspecified, so callers combine several by
 * merging. Unspecified is an enum value for most traits but 0 for the scale, and the merge and the
 * fallback to the main screen both rest on telling specified from unspecified.
 */
#include "platform/uikit/trait_collection.h"

#include "corelib/scheduling/per_thread.h"
#include "platform/uikit/device.h"

#include <utility>

namespace platform::uikit {
namespace {

// A slot, not a thread_local: exit handlers and static destructors still lay views out.
constinit PerThreadValue<std::shared_ptr<const TraitCollection>> current_collection;

}  // namespace

// Public so that std::make_shared can call it, while the Private tag, a type that outside code
// cannot name, marks it as meant for the factories.
TraitCollection::TraitCollection(Private, UserInterfaceStyle style, double scale,
                                 AccessibilityContrast contrast, LayoutDirection direction,
                                 ContentSizeCategory category, UserInterfaceIdiom idiom)
    : style_(style), scale_(scale), contrast_(contrast), direction_(direction),
      category_(category), idiom_(idiom) {}

std::shared_ptr<const TraitCollection> TraitCollection::traitCollection() {
  return std::make_shared<const TraitCollection>(Private{}, UserInterfaceStyle::kUnspecified, 0,
                                                 AccessibilityContrast::kUnspecified);
}

std::shared_ptr<const TraitCollection>
TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle style) {
  return std::make_shared<const TraitCollection>(Private{}, style, 0,
                                                 AccessibilityContrast::kUnspecified);
}

std::shared_ptr<const TraitCollection>
TraitCollection::traitCollectionWithDisplayScale(double scale) {
  // Negative scales and NaN fail the comparison and become 0, the unspecified scale; a scale of 2
  // is kept.
  return std::make_shared<const TraitCollection>(Private{}, UserInterfaceStyle::kUnspecified,
                                                 scale > 0 ? scale : 0,
                                                 AccessibilityContrast::kUnspecified);
}

std::shared_ptr<const TraitCollection>
TraitCollection::traitCollectionWithAccessibilityContrast(AccessibilityContrast contrast) {
  return std::make_shared<const TraitCollection>(Private{}, UserInterfaceStyle::kUnspecified, 0,
                                                 contrast);
}

std::shared_ptr<const TraitCollection>
TraitCollection::traitCollectionWithLayoutDirection(LayoutDirection direction) {
  return std::make_shared<const TraitCollection>(Private{}, UserInterfaceStyle::kUnspecified, 0,
                                                 AccessibilityContrast::kUnspecified, direction);
}

std::shared_ptr<const TraitCollection>
TraitCollection::traitCollectionWithPreferredContentSizeCategory(ContentSizeCategory category) {
  return std::make_shared<const TraitCollection>(Private{}, UserInterfaceStyle::kUnspecified, 0,
                                                 AccessibilityContrast::kUnspecified,
                                                 LayoutDirection::kUnspecified, category);
}

std::shared_ptr<const TraitCollection>
TraitCollection::traitCollectionWithUserInterfaceIdiom(UserInterfaceIdiom idiom) {
  return std::make_shared<const TraitCollection>(
      Private{}, UserInterfaceStyle::kUnspecified, 0, AccessibilityContrast::kUnspecified,
      LayoutDirection::kUnspecified, ContentSizeCategory::kUnspecified, idiom);
}

std::shared_ptr<const TraitCollection> TraitCollection::traitCollectionWithTraitsFromCollections(
    const std::vector<std::shared_ptr<const TraitCollection>>& collections) {
  UserInterfaceStyle style = UserInterfaceStyle::kUnspecified;
  double scale = 0;
  AccessibilityContrast contrast = AccessibilityContrast::kUnspecified;
  LayoutDirection direction = LayoutDirection::kUnspecified;
  ContentSizeCategory category = ContentSizeCategory::kUnspecified;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::kUnspecified;
  // Each trait is settled on its own, and an unspecified one never erases an earlier value.
  // Merging {light, scale 2} with {dark} gives dark at scale 2. An empty list, or one of nulls,
  // gives a collection with nothing specified.
  for (const auto& collection : collections) {
    if (collection == nullptr) continue;
    if (collection->style_ != UserInterfaceStyle::kUnspecified) style = collection->style_;
    if (collection->scale_ > 0) scale = collection->scale_;
    if (collection->contrast_ != AccessibilityContrast::kUnspecified) {
      contrast = collection->contrast_;
    }
    if (collection->direction_ != LayoutDirection::kUnspecified) direction = collection->direction_;
    if (collection->category_ != ContentSizeCategory::kUnspecified)
      category = collection->category_;
    if (collection->idiom_ != UserInterfaceIdiom::kUnspecified) idiom = collection->idiom_;
  }
  return std::make_shared<const TraitCollection>(Private{}, style, scale, contrast, direction,
                                                 category, idiom);
}

bool TraitCollection::hasDifferentColorAppearanceComparedToTraitCollection(
    const TraitCollection* other) const {
  // Only style and contrast count, so collections that differ just in scale give false. The
  // comparison is exact: unspecified and light are different styles here.
  return other == nullptr || other->style_ != style_ || other->contrast_ != contrast_;
}

std::shared_ptr<const TraitCollection> TraitCollection::currentTraitCollection() {
  // The slot is null until the thread sets a collection. Until then the main screen is asked on
  // each call, and nothing is stored.
  if (current_collection.get() != nullptr) return current_collection.get();
  return Screen::mainScreen().traitCollection();
}

void TraitCollection::setCurrentTraitCollection(std::shared_ptr<const TraitCollection> collection) {
  // Changes the calling thread only. Saving currentTraitCollection() and setting it back later is
  // not quite a restore: if the slot was null, it then holds the main screen's collection of that
  // moment rather than following the screen.
  current_collection.get() = std::move(collection);
}

}  // namespace platform::uikit
