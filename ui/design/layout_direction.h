#pragma once

// Layout-direction helpers: mirroring rectangles and edge insets, autoresizing masks by layout
// direction, the text direction of the user's language or of a string, and wrapping strings in
// Unicode bidirectional controls (embeddings, and marks that reset the surrounding context);
// mirrored images, and the layout direction and semantic content attribute of views.
//
// Thread safety: the functions of rectangles, insets and strings are pure (any thread); those of
// views belong to the main thread.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The platform's layout directions.
inline constexpr int64_t kVKFLayoutDirectionLeftToRight = 0;
inline constexpr int64_t kVKFLayoutDirectionRightToLeft = 1;
// Character directions of a language.
inline constexpr int64_t kVKFLanguageDirectionUnknown = 0;
inline constexpr int64_t kVKFLanguageDirectionLeftToRight = 1;
inline constexpr int64_t kVKFLanguageDirectionRightToLeft = 2;
// Autoresizing mask bits.
inline constexpr uint32_t kVKFFlexibleLeftMargin = 1;
inline constexpr uint32_t kVKFFlexibleRightMargin = 4;

uint32_t VKFLeadingMarginAutoresizingMaskForLayoutDirection(int64_t direction);
uint32_t VKFTrailingMarginAutoresizingMaskForLayoutDirection(int64_t direction);
// The standardised rectangle mirrored within a container of that width.
platform::coregraphics::Rect KVTx_VKFRectFlippedHorizontally(platform::coregraphics::Rect rect,
                                                             double containerWidth);
platform::uikit::EdgeInsets VKFInsetsFlippedHorizontally(platform::uikit::EdgeInsets insets);
platform::uikit::EdgeInsets VKFInsetsMakeWithLayoutDirection(double top, double leading,
                                                             double bottom, double trailing,
                                                             int64_t direction);

// The character direction of the current locale's language.
bool KVTx_vkf_isDefaultLanguageLTR();
bool KVTx_vkf_isDefaultLanguageRTL();

// Strings are UTF-8. The direction of the string's first strong character: right to left for
// Hebrew, Arabic and other right-to-left scripts, left to right otherwise (no strong
// character included).
int64_t KVTx_vkf_calculatedLanguageDirection(std::string_view text);
// U+202A or U+202B before, U+202C after; other directions copy the string unchanged.
std::string KVTx_vkf_stringWithBidiEmbedding(std::string_view text, int64_t direction);
std::string KVTx_vkf_stringWithBidiEmbedding(std::string_view text);
// The embedded string, surrounded by the context's mark (U+200F for a right-to-left context,
// U+200E otherwise) when the context's direction differs from the string's. Empty stays empty.
std::string KVTx_vkf_stringWithStereoReset(std::string_view text, int64_t direction,
                                           int64_t context);
// Without the eleven bidirectional control characters.
std::string KVTx_vkf_stringWithBidiMarkersStripped(std::string_view text);

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// The image mirrored horizontally (up becomes up-mirrored and back, and so on), with its scale
// and rendering mode.
std::shared_ptr<platform::uikit::Image>
KVTx_vkf_imageWithHorizontallyFlippedOrientation(const platform::uikit::Image& image);

platform::uikit::SemanticContentAttribute
KVTx_vkf_semanticContentAttribute(const platform::uikit::View& view);
// Also asks the view for layout.
void KVTx_vkf_setSemanticContentAttribute(platform::uikit::View& view,
                                          platform::uikit::SemanticContentAttribute attribute);
// Unspecified (and any value outside the platform's) gives `direction`; playback, spatial and
// forced left to right give left to right; forced right to left gives right to left.
int64_t KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(
    platform::uikit::SemanticContentAttribute attribute, int64_t direction);
// Relative to the application's layout direction.
int64_t KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(
    platform::uikit::SemanticContentAttribute attribute);

// An attribute kept with the view as a number; unspecified when none was attached.
platform::uikit::SemanticContentAttribute
KVTx_vkf_associatedSemanticContentAttribute(const platform::uikit::View& view);
void KVTx_vkf_setAssociatedSemanticContentAttribute(
    platform::uikit::View& view, platform::uikit::SemanticContentAttribute attribute);
