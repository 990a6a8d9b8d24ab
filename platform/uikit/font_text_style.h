#pragma once

// The fonts of the platform's text styles at the default content size: what a label made with
// "the preferred font for the headline (subheadline) text style" shows.
//
// Thread safety: any thread; fonts are immutable.

#include <memory>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

namespace platform::uikit {

enum class FontTextStyle : int {
  kHeadline = 0,     // 17 points, bold
  kSubheadline = 1,  // 15 points, regular
};

// The system font of the style; null only when the system has no fonts at all.
std::shared_ptr<const coretext::Font> PreferredFontForTextStyle(FontTextStyle style);

}  // namespace platform::uikit
