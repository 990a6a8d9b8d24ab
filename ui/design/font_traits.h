#pragma once

// The older set of eight text styles with a table of point size and weight per content size
// category, and the operations that turn a style and a category into a system-font descriptor
// or font. Also the safe way to reach the shared application from an app extension.
//
// Thread safety: tables and caches are made once and kept; the operations read the main screen
// (main thread).

#include "platform/coretext/font.h"
#include "platform/uikit/trait_collection.h"
#include "ui/design/scalable_font.h"

#include <cstdint>
#include <memory>

namespace platform::uikit {
class Application;
}  // namespace platform::uikit

enum VKCFontTextStyle : int64_t {
  VKCFontTextStyleBody1 = 0,
  VKCFontTextStyleBody2 = 1,
  VKCFontTextStyleCaption = 2,
  VKCFontTextStyleHeadline = 3,
  VKCFontTextStyleSubheadline = 4,
  VKCFontTextStyleTitle = 5,
  VKCFontTextStyleDisplay1 = 6,
  VKCFontTextStyleButton = 7,
};

class KVTx_VKCFontTraits {
 public:
  static std::shared_ptr<const KVTx_VKCFontTraits>
  traitsWithPointSize(double pointSize, double weight, double leading, double tracking);
  static std::shared_ptr<const KVTx_VKCFontTraits>
  initWithPointSize(double pointSize, double weight, double leading, double tracking);
  KVTx_VKCFontTraits(double pointSize, double weight, double leading, double tracking)
      : pointSize_(pointSize), weight_(weight), leading_(leading), tracking_(tracking) {}
  // The style's entry for the category; its XXXL entry for kUnspecified and for categories the
  // style does not list; null for an unknown style.
  static std::shared_ptr<const KVTx_VKCFontTraits>
  traitsForTextStyle(int64_t style, platform::uikit::ContentSizeCategory category);

  double pointSize() const { return pointSize_; }
  double weight() const { return weight_; }
  double leading() const { return leading_; }
  double tracking() const { return tracking_; }

 private:
  const double pointSize_, weight_, leading_, tracking_;
};

// A system-font descriptor and the size it is asked at.
struct VKCSizedFontDescriptor {
  platform::coretext::FontDescriptor descriptor;
  double pointSize = 0;
  double weight = 0;
};

// --- Descriptors (category VektoTypography of the descriptor class) ---
// The small system family below 19.5 pt, the large one from there; an unknown style gives size
// 0, weight 0 and the small family.
VKCSizedFontDescriptor
KVTx_vkc_fontDescriptorForVektoTextStyle(int64_t style,
                                         platform::uikit::ContentSizeCategory category);
VKCSizedFontDescriptor KVTx_vkc_preferredFontDescriptorForVektoTextStyle(int64_t style);
VKCSizedFontDescriptor KVTx_vkc_standardFontDescriptorForVektoTextStyle(int64_t style);
// The families of the system font at 12 and at 20 pt.
const std::string& VKCSmallSystemFontFamily();
const std::string& VKCLargeSystemFontFamily();

// --- Fonts (category VektoTypography of the font class) ---
// A new font for the user's current category every call. Logs when the typography facade's
// loader is not a system font loader, and goes on with system fonts.
VKCFont KVTx_vkc_preferredFontForVektoTextStyle(int64_t style);
// The large-category font, cached per style for the process.
VKCFont KVTx_vkc_standardFontForVektoTextStyle(int64_t style);
// The font's face at the preferred (scaled) or the standard size of the style.
VKCFont KVTx_vkc_fontSizedForVektoTextStyle(const VKCFont& font, int64_t style,
                                            bool scaledForDynamicType);

// --- Application (category VKCAppExtensions) ---
// Whether the executable lives inside an ".appex/" bundle; worked out once.
bool KVTx_vkc_isAppExtension();
// The shared application, or null inside an app extension.
std::shared_ptr<platform::uikit::Application> KVTx_vkc_safeSharedApplication();
