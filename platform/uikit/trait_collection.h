#pragma once

// Trait collections: the appearance a view draws in (interface style, display scale,
// accessibility contrast, layout direction, preferred content size, the kind of device or
// display: phone, tablet, car), each trait possibly
// unspecified. Dynamic colours and images pick
// their variant by them. The current trait collection belongs to the calling thread; it starts
// as the main screen's scale with the other traits unspecified.
//
// Thread safety: immutable values; the current collection is per thread.

#include <memory>
#include <vector>

namespace platform::uikit {

enum class UserInterfaceStyle : int { kUnspecified = 0, kLight = 1, kDark = 2 };
// What the interface is shown on; a car's display is 3.
enum class UserInterfaceIdiom : int { kUnspecified = -1, kPhone = 0, kPad = 1, kCarPlay = 3 };
enum class AccessibilityContrast : int { kUnspecified = -1, kNormal = 0, kHigh = 1 };
// The direction of text and of leading and trailing edges.
enum class LayoutDirection : int { kUnspecified = -1, kLeftToRight = 0, kRightToLeft = 1 };
// The user's preferred text size, smallest to largest; large is the default at which nominal
// sizes are given, and the last five are the accessibility sizes.
enum class ContentSizeCategory : int {
  kUnspecified = 0,
  kExtraSmall,
  kSmall,
  kMedium,
  kLarge,
  kExtraLarge,
  kExtraExtraLarge,
  kExtraExtraExtraLarge,
  kAccessibilityMedium,
  kAccessibilityLarge,
  kAccessibilityExtraLarge,
  kAccessibilityExtraExtraLarge,
  kAccessibilityExtraExtraExtraLarge,
};

class TraitCollection {
  struct Private {};

 public:
  // A collection with every trait unspecified.
  static std::shared_ptr<const TraitCollection> traitCollection();
  static std::shared_ptr<const TraitCollection>
  traitCollectionWithUserInterfaceStyle(UserInterfaceStyle style);
  // 0 leaves the scale unspecified.
  static std::shared_ptr<const TraitCollection> traitCollectionWithDisplayScale(double scale);
  static std::shared_ptr<const TraitCollection>
  traitCollectionWithAccessibilityContrast(AccessibilityContrast contrast);
  static std::shared_ptr<const TraitCollection>
  traitCollectionWithLayoutDirection(LayoutDirection direction);
  static std::shared_ptr<const TraitCollection>
  traitCollectionWithPreferredContentSizeCategory(ContentSizeCategory category);
  static std::shared_ptr<const TraitCollection>
  traitCollectionWithUserInterfaceIdiom(UserInterfaceIdiom idiom);
  // The specified traits of each collection, later collections winning; null entries are
  // skipped.
  static std::shared_ptr<const TraitCollection> traitCollectionWithTraitsFromCollections(
      const std::vector<std::shared_ptr<const TraitCollection>>& collections);

  static std::shared_ptr<const TraitCollection> currentTraitCollection();
  // Null returns the thread to its starting collection.
  static void setCurrentTraitCollection(std::shared_ptr<const TraitCollection> collection);

  TraitCollection(Private, UserInterfaceStyle style, double scale, AccessibilityContrast contrast,
                  LayoutDirection direction = LayoutDirection::kUnspecified,
                  ContentSizeCategory category = ContentSizeCategory::kUnspecified,
                  UserInterfaceIdiom idiom = UserInterfaceIdiom::kUnspecified);

  UserInterfaceStyle userInterfaceStyle() const { return style_; }
  double displayScale() const { return scale_; }
  AccessibilityContrast accessibilityContrast() const { return contrast_; }
  LayoutDirection layoutDirection() const { return direction_; }
  ContentSizeCategory preferredContentSizeCategory() const { return category_; }
  UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }

  bool operator==(const TraitCollection&) const = default;
  // Whether colours may resolve differently in `other`: its interface style or contrast
  // differs. Null counts as different.
  bool hasDifferentColorAppearanceComparedToTraitCollection(const TraitCollection* other) const;

 private:
  UserInterfaceStyle style_;
  double scale_;
  AccessibilityContrast contrast_;
  LayoutDirection direction_;
  ContentSizeCategory category_;
  UserInterfaceIdiom idiom_;
};

// Anything that draws in a trait collection (views, screens): what colours and images resolve
// against when drawn there.
class TraitEnvironment {
 public:
  virtual ~TraitEnvironment() = default;
  virtual std::shared_ptr<const TraitCollection> traitCollection() const = 0;
};

}  // namespace platform::uikit
