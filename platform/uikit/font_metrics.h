#pragma once

// Font metrics of a text style: how the platform scales a font given at the default content
// size category (large) for the user's category. Ours multiplies the font's size by one factor
// per category (font_metrics.cc holds the table); the style only names the metrics.
//
// Thread safety: immutable; any thread.

#include "platform/uikit/trait_collection.h"

#include <memory>
#include <string>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace platform::uikit {

class FontMetrics {
 public:
  static std::shared_ptr<const FontMetrics> metricsForTextStyle(std::string text_style);
  explicit FontMetrics(std::string text_style) : text_style_(std::move(text_style)) {}

  const std::string& textStyle() const { return text_style_; }
  // The factor for a category: 1 at large and for kUnspecified.
  static double scaleFactorForCategory(ContentSizeCategory category);
  // The font at its size times the factor of the traits' category (the current trait
  // collection's when null or unspecified). Null for a null font.
  std::shared_ptr<const coretext::Font>
  scaledFontForFont(const std::shared_ptr<const coretext::Font>& font,
                    const TraitCollection* traits) const;

 private:
  const std::string text_style_;
};

}  // namespace platform::uikit
