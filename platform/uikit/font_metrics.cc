#include "platform/uikit/font_metrics.h"

#include "platform/coretext/font.h"

namespace platform::uikit {

std::shared_ptr<const FontMetrics> FontMetrics::metricsForTextStyle(std::string text_style) {
  return std::make_shared<const FontMetrics>(std::move(text_style));
}

double FontMetrics::scaleFactorForCategory(ContentSizeCategory category) {
  // Our own scaling, one factor per category for every style: the platform documents no table.
  // Steps of 5 % below large, 10 % above it, and wide steps through the accessibility sizes.
  switch (category) {
  case ContentSizeCategory::kExtraSmall:
    return 0.8;
  case ContentSizeCategory::kSmall:
    return 0.85;
  case ContentSizeCategory::kMedium:
    return 0.9;
  case ContentSizeCategory::kUnspecified:
  case ContentSizeCategory::kLarge:
    return 1;
  case ContentSizeCategory::kExtraLarge:
    return 1.1;
  case ContentSizeCategory::kExtraExtraLarge:
    return 1.2;
  case ContentSizeCategory::kExtraExtraExtraLarge:
    return 1.3;
  case ContentSizeCategory::kAccessibilityMedium:
    return 1.6;
  case ContentSizeCategory::kAccessibilityLarge:
    return 1.9;
  case ContentSizeCategory::kAccessibilityExtraLarge:
    return 2.3;
  case ContentSizeCategory::kAccessibilityExtraExtraLarge:
    return 2.7;
  case ContentSizeCategory::kAccessibilityExtraExtraExtraLarge:
    return 3.1;
  }
  return 1;
}

std::shared_ptr<const coretext::Font>
FontMetrics::scaledFontForFont(const std::shared_ptr<const coretext::Font>& font,
                               const TraitCollection* traits) const {
  if (font == nullptr) return nullptr;
  ContentSizeCategory category = ContentSizeCategory::kUnspecified;
  if (traits != nullptr) category = traits->preferredContentSizeCategory();
  if (category == ContentSizeCategory::kUnspecified) {
    category = TraitCollection::currentTraitCollection()->preferredContentSizeCategory();
  }
  return font->copyWithSize(font->size() * scaleFactorForCategory(category));
}

}  // namespace platform::uikit
