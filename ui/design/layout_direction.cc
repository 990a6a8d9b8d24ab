/*
 * Computes mirrored geometry, text direction and view direction for left-to-right and
 * right-to-left interfaces. ICU supplies the facts about languages and characters; the string
 * functions build on one another, from finding a direction, through embedding, to adding marks for
 * the context. Layout directions and language directions are separate sets of numbers: 1 means
 * right to left in the first and left to right in the second, so a value of one must not be passed
 * for the other.
 */
#include "ui/design/layout_direction.h"

#include "platform/foundation/locale.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace {

constexpr char kLRM[] = "\u200E";
constexpr char kRLM[] = "\u200F";
constexpr char kLRE[] = "\u202A";
constexpr char kRLE[] = "\u202B";
constexpr char kPDF[] = "\u202C";
// Covers more than this code inserts: the overrides U+202D and U+202E and the isolates U+2066 to
// U+2069 are removed from strings as well.
constexpr std::array<UChar32, 11> kBidiControls = {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                                   0x202E, 0x2066, 0x2067, 0x2068, 0x2069};

// A lookup that fails counts as left to right. For example, "ar" gives true and "en" gives false.
bool IsRightToLeftLanguage(const std::string& identifier) {
  UErrorCode status = U_ZERO_ERROR;
  const ULayoutType layout = uloc_getCharacterOrientation(identifier.c_str(), &status);
  return U_SUCCESS(status) && layout == ULOC_LAYOUT_RTL;
}

}  // namespace

// The leading margin is the left one when reading left to right. Any direction other than right to
// left is treated as left to right, here and in the trailing counterpart.
uint32_t VKFLeadingMarginAutoresizingMaskForLayoutDirection(int64_t direction) {
  return direction == kVKFLayoutDirectionRightToLeft ? kVKFFlexibleRightMargin
                                                     : kVKFFlexibleLeftMargin;
}

uint32_t VKFTrailingMarginAutoresizingMaskForLayoutDirection(int64_t direction) {
  return direction == kVKFLayoutDirectionRightToLeft ? kVKFFlexibleLeftMargin
                                                     : kVKFFlexibleRightMargin;
}

platform::coregraphics::Rect KVTx_VKFRectFlippedHorizontally(platform::coregraphics::Rect rect,
                                                             double containerWidth) {
  // Negative sizes are turned round first, because the mirroring below takes the origin for the
  // left edge. With x = 50 and width = -20 the rectangle becomes x = 30, width = 20.
  if (rect.size.width < 0) {
    rect.origin.x += rect.size.width;
    rect.size.width = -rect.size.width;
  }
  if (rect.size.height < 0) {
    rect.origin.y += rect.size.height;
    rect.size.height = -rect.size.height;
  }
  // The old right edge becomes the new left one: x = 30 and width = 20 in a container of 100 give
  // 100 - 30 - 20 = 50. Mirroring again returns 30.
  rect.origin.x = containerWidth - rect.origin.x - rect.size.width;
  return rect;
}

platform::uikit::EdgeInsets VKFInsetsFlippedHorizontally(platform::uikit::EdgeInsets insets) {
  std::swap(insets.left, insets.right);
  return insets;
}

platform::uikit::EdgeInsets VKFInsetsMakeWithLayoutDirection(double top, double leading,
                                                             double bottom, double trailing,
                                                             int64_t direction) {
  // Insets are ordered top, left, bottom, right. A leading 8 and trailing 16 thus become left 16
  // and right 8 when the direction is right to left.
  if (direction == kVKFLayoutDirectionRightToLeft) return {top, trailing, bottom, leading};
  return {top, leading, bottom, trailing};
}

bool KVTx_vkf_isDefaultLanguageLTR() {
  return !IsRightToLeftLanguage(platform::foundation::Locale::currentLocale()->languageCode());
}

bool KVTx_vkf_isDefaultLanguageRTL() {
  return IsRightToLeftLanguage(platform::foundation::Locale::currentLocale()->languageCode());
}

int64_t KVTx_vkf_calculatedLanguageDirection(std::string_view text) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    // Advances i past the whole character, or past ill-formed bytes with a negative c, so the loop
    // moves on in either case.
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) continue;  // not UTF-8 here: skip the byte
    // Digits, spaces and punctuation are not strong and are passed over, so "12 " followed by
    // Hebrew is right to left. The marks U+200E and U+200F are strong themselves, so a string that
    // begins with one takes its direction from it.
    switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT:
      return kVKFLanguageDirectionLeftToRight;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
      return kVKFLanguageDirectionRightToLeft;
    default:
      break;
    }
  }
  return kVKFLanguageDirectionLeftToRight;
}

std::string KVTx_vkf_stringWithBidiEmbedding(std::string_view text, int64_t direction) {
  // U+202C closes the embedding; without it the direction would run on into text appended later in
  // the same paragraph.
  if (direction == kVKFLanguageDirectionLeftToRight) return kLRE + std::string(text) + kPDF;
  if (direction == kVKFLanguageDirectionRightToLeft) return kRLE + std::string(text) + kPDF;
  return std::string(text);
}

std::string KVTx_vkf_stringWithBidiEmbedding(std::string_view text) {
  // The computed direction is never unknown, so the text is always wrapped, an empty one included.
  return KVTx_vkf_stringWithBidiEmbedding(text, KVTx_vkf_calculatedLanguageDirection(text));
}

std::string KVTx_vkf_stringWithStereoReset(std::string_view text, int64_t direction,
                                           int64_t context) {
  // Returning early keeps empty text from turning into a string of invisible controls.
  if (text.empty()) return {};
  if (direction != kVKFLanguageDirectionLeftToRight &&
      direction != kVKFLanguageDirectionRightToLeft) {
    // The direction is settled before the comparison with the context below, which would otherwise
    // compare against an unknown value.
    direction = KVTx_vkf_calculatedLanguageDirection(text);
  }
  std::string embedded = KVTx_vkf_stringWithBidiEmbedding(text, direction);
  if (context == direction) return embedded;
  // Hebrew text in a left-to-right context becomes U+200E, U+202B, the text, U+202C, U+200E. The
  // marks on both sides keep neighbouring neutral characters in the context's order. An unknown
  // context never equals the direction, so it gets U+200E marks too.
  const char* mark = context == kVKFLanguageDirectionRightToLeft ? kRLM : kLRM;
  return mark + embedded + mark;
}

std::string KVTx_vkf_stringWithBidiMarkersStripped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // Ill-formed bytes have a negative c and are copied as they are, so only the listed controls
    // are lost.
    if (c >= 0 && std::find(kBidiControls.begin(), kBidiControls.end(), c) != kBidiControls.end()) {
      continue;
    }
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::shared_ptr<platform::uikit::Image>
KVTx_vkf_imageWithHorizontallyFlippedOrientation(const platform::uikit::Image& image) {
  using platform::uikit::ImageOrientation;
  // Stays in force for an orientation outside the eight handled below.
  ImageOrientation flipped = ImageOrientation::kUpMirrored;
  switch (image.imageOrientation()) {
  case ImageOrientation::kUp:
    flipped = ImageOrientation::kUpMirrored;
    break;
  case ImageOrientation::kDown:
    flipped = ImageOrientation::kDownMirrored;
    break;
  case ImageOrientation::kLeft:
    flipped = ImageOrientation::kLeftMirrored;
    break;
  case ImageOrientation::kRight:
    flipped = ImageOrientation::kRightMirrored;
    break;
  case ImageOrientation::kUpMirrored:
    flipped = ImageOrientation::kUp;
    break;
  case ImageOrientation::kDownMirrored:
    flipped = ImageOrientation::kDown;
    break;
  case ImageOrientation::kLeftMirrored:
    flipped = ImageOrientation::kLeft;
    break;
  case ImageOrientation::kRightMirrored:
    flipped = ImageOrientation::kRight;
    break;
  }
  // The pixels are not redrawn; only the orientation they are shown with changes. The rendering
  // mode is not among these arguments, so it is applied to the result afterwards.
  auto mirrored = platform::uikit::Image::imageWithCGImage(image.CGImage(), image.scale(), flipped);
  return mirrored != nullptr ? mirrored->imageWithRenderingMode(image.renderingMode()) : nullptr;
}

platform::uikit::SemanticContentAttribute
KVTx_vkf_semanticContentAttribute(const platform::uikit::View& view) {
  return view.semanticContentAttribute();
}

void KVTx_vkf_setSemanticContentAttribute(platform::uikit::View& view,
                                          platform::uikit::SemanticContentAttribute attribute) {
  view.setSemanticContentAttribute(attribute);
  view.setNeedsLayout();
}

int64_t KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(
    platform::uikit::SemanticContentAttribute attribute, int64_t direction) {
  using platform::uikit::SemanticContentAttribute;
  switch (attribute) {
  case SemanticContentAttribute::kPlayback:
  case SemanticContentAttribute::kSpatial:
  case SemanticContentAttribute::kForceLeftToRight:
    return kVKFLayoutDirectionLeftToRight;
  case SemanticContentAttribute::kForceRightToLeft:
    return kVKFLayoutDirectionRightToLeft;
  case SemanticContentAttribute::kUnspecified:
    break;
  }
  return direction;
}

int64_t KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(
    platform::uikit::SemanticContentAttribute attribute) {
  const bool rtl =
      platform::uikit::Application::sharedApplication()->isLayoutDirectionRightToLeft();
  return KVTx_vkf_userInterfaceLayoutDirectionForSemanticContentAttribute(
      attribute, rtl ? kVKFLayoutDirectionRightToLeft : kVKFLayoutDirectionLeftToRight);
}

namespace {

// Its address is the key of the attached attribute.
constexpr char kAssociatedSemanticContentAttributeKey = 0;

}  // namespace

platform::uikit::SemanticContentAttribute
KVTx_vkf_associatedSemanticContentAttribute(const platform::uikit::View& view) {
  // The cast is unchecked. It holds because the key is local to this file and the setter below
  // stores an int64_t under it.
  auto number = std::static_pointer_cast<int64_t>(
      view.associatedObject(&kAssociatedSemanticContentAttributeKey));
  return static_cast<platform::uikit::SemanticContentAttribute>(number != nullptr ? *number : 0);
}

void KVTx_vkf_setAssociatedSemanticContentAttribute(
    platform::uikit::View& view, platform::uikit::SemanticContentAttribute attribute) {
  // Stored beside the view's own semantic attribute: this neither changes that one nor asks for
  // layout.
  view.setAssociatedObject(&kAssociatedSemanticContentAttributeKey,
                           std::make_shared<int64_t>(static_cast<int64_t>(attribute)));
}
